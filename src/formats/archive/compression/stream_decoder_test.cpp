/*
 * Runs the decoders on small streams built in memory by the support helpers. One test reads joined
 * streams through open_decoder and a real file, one hands a single input from decoder to decoder,
 * and one maps damaged bytes to their Condition. The last two use MemoryReader as the source and
 * decode_all to drain the decoder.
 */
#include "formats/archive/compression/stream_decoder.hpp"

#include <algorithm>
#include <array>

#include "formats/archive/compression/compression_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::compression {
namespace {

TEST(StreamDecoder, ReadsConcatenatedStreams) {
  file_io::ScratchFolder folder;
  // The TAR is split at byte 200, inside its 512-byte header, so output that stops after the first
  // stream cannot equal the whole.
  const std::string tar = tar_of("content");
  struct Case {
    Compression compression;
    std::string bytes;
  };
  const Case cases[] = {
      {Compression::Gzip, gzip_of(tar.substr(0, 200)) + gzip_of(tar.substr(200))},
      {Compression::Bzip2, bzip2_of(tar.substr(0, 200)) + bzip2_of(tar.substr(200))},
      {Compression::Xz, xz_of(tar.substr(0, 200)) + xz_of(tar.substr(200))},
      {Compression::Zstd, zstd_of(tar.substr(0, 200)) + zstd_of(tar.substr(200))},
  };
  for (const Case& c : cases) {
    auto decoder = open_decoder(folder.write("stream", c.bytes), c.compression);
    ASSERT_TRUE(decoder);
    std::string out;
    // Smaller than the 200-byte first part, so a single stream already takes several reads and the
    // decoder must keep its state between them.
    std::array<char, 100> buffer{};
    for (;;) {
      auto n = (*decoder)->read(buffer);
      ASSERT_TRUE(n) << n.error().detail;
      if (*n == 0) break;
      out.append(buffer.data(), *n);
    }
    EXPECT_EQ(out, tar) << static_cast<int>(c.compression);
  }
  // Twelve bytes hold little more than the 10-byte fixed gzip header. Opening succeeds because
  // nothing is decoded yet; the failed read then counts as "no TAR".
  auto damaged = open_decoder(folder.write("damaged", gzip_of(tar).substr(0, 12)), Compression::Gzip);
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(reader_starts_with_tar(**damaged));
}

class MemoryReader final : public ByteReader {
 public:
  explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}
  std::expected<std::size_t, ReadError> read(std::span<char> buffer) override {
    // at_ never passes the size, so the subtraction cannot wrap; at the end it gives 0, which
    // ByteReader defines as the end of the data.
    const std::size_t n = std::min(buffer.size(), bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// Gives either the complete output or the first error; what was decoded before an error is
// dropped.
std::expected<std::string, ReadError> decode_all(StreamDecoder& decoder) {
  std::string out;
  std::array<char, 333> buffer{};
  for (;;) {
    auto n = decoder.read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(buffer.data(), *n);
  }
}

TEST(StreamDecoder, OneStreamLeavesWhatFollows) {
  struct Case {
    Compression compression;
    std::string first;
    std::string second;
  };
  const Case cases[] = {
      {Compression::Gzip, gzip_of("first member"), gzip_of("second member")},
      {Compression::Bzip2, bzip2_of("first member"), bzip2_of("second member")},
      {Compression::Zstd, zstd_of("first member"), zstd_of("second member")},
  };
  for (const Case& c : cases) {
    // The test keeps its own reference to the input, so the position survives the first decoder
    // and the second starts where that one stopped.
    auto input = std::make_shared<BufferedInput>(std::make_unique<MemoryReader>(c.first + c.second + "tail"));
    auto one = make_decoder(c.compression, input, Extent::OneStream);
    ASSERT_TRUE(one);
    EXPECT_EQ(decode_all(**one).value_or("failed"), "first member");
    ASSERT_TRUE(input->ensure(4));
    EXPECT_TRUE(input->available().starts_with(c.second.substr(0, 4))) << static_cast<int>(c.compression);
    auto two = make_decoder(c.compression, input, Extent::OneStream);
    ASSERT_TRUE(two);
    EXPECT_EQ(decode_all(**two).value_or("failed"), "second member");
    ASSERT_TRUE(input->ensure(4));
    // An exact match shows that the second stream's trailer was consumed and nothing beyond it.
    EXPECT_EQ(input->available(), "tail");
  }
}

TEST(StreamDecoder, FailuresHaveTheirConditions) {
  std::string bad_crc = gzip_of("content");
  // A gzip member ends in a 4-byte CRC and a 4-byte length, so the eighth byte from the end is the
  // first of the CRC. Flipping one bit leaves the data decodable and only the check fails.
  bad_crc[bad_crc.size() - 8] ^= 1;
  struct Case {
    const char* name;
    Compression compression;
    std::string bytes;
    Condition condition;
  };
  // In the two Deflate cases the first three bits are all ones: a final block of type 3, which the
  // format reserves, so decoding fails at once.
  const Case cases[] = {
      {"gzip crc", Compression::Gzip, bad_crc, Condition::ChecksumMismatch},
      {"gzip cut", Compression::Gzip, gzip_of(std::string(5'000, 'x')).substr(0, 15), Condition::UnexpectedEnd},
      {"gzip trailing", Compression::Gzip, gzip_of("x") + "garbage!", Condition::DataDamaged},
      {"bzip2 trailing", Compression::Bzip2, bzip2_of("x") + "garbage!", Condition::DataDamaged},
      {"xz cut", Compression::Xz, xz_of(std::string(5'000, 'x')).substr(0, 30), Condition::UnexpectedEnd},
      {"xz garbage", Compression::Xz, "not xz at all", Condition::DataDamaged},
      {"zstd cut", Compression::Zstd, zstd_of(std::string(5'000, 'x')).substr(0, 10), Condition::UnexpectedEnd},
      {"deflate", Compression::Deflate, std::string(64, '\xFF'), Condition::DeflateDamaged},
      {"deflate64", Compression::Deflate64, std::string(64, '\xFF'), Condition::DeflateDamaged},
  };
  for (const Case& c : cases) {
    // The default extent matters for the trailing cases: with OneStream the garbage would be left
    // in the input unnoticed.
    auto decoder = make_decoder(c.compression, std::make_shared<BufferedInput>(std::make_unique<MemoryReader>(c.bytes)));
    ASSERT_TRUE(decoder) << c.name;
    auto result = decode_all(**decoder);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().condition, c.condition) << c.name << ": " << result.error().detail;
  }
}

}  // namespace
}  // namespace quorvel::comparison::compression
