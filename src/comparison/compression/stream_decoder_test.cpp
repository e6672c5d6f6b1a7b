/*
 * Checks that each compression kind reads two streams laid end to end as one, and that a cut gzip
 * stream is not taken for a TAR archive.
 */
#include "comparison/compression/stream_decoder.hpp"

#include <array>

#include "comparison/compression/compression_test_support.hpp"
#include "file_io/scratch_test_support.hpp"

namespace quorvel::comparison::compression {
namespace {

TEST(StreamDecoder, ReadsConcatenatedStreams) {
  file_io::ScratchFolder folder;
  const std::string tar = tar_of("content");
  struct Case {
    Compression compression;
    std::string bytes;
  };
  // The archive is 512 + 512 + 1024 = 2048 bytes, and the split at 200 falls inside its header, so
  // a decoder that stopped after the first stream would return only 200 bytes.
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
    // Smaller than either piece, so output must carry over between reads.
    std::array<char, 100> buffer{};
    for (;;) {
      auto n = (*decoder)->read(buffer);
      ASSERT_TRUE(n) << n.error().detail;
      if (*n == 0) break;
      out.append(buffer.data(), *n);
    }
    EXPECT_EQ(out, tar) << static_cast<int>(c.compression);
  }
  // Twelve bytes hold little more than the gzip header, so the stream opens but ends before 512
  // bytes come out.
  auto damaged = open_decoder(folder.write("damaged", gzip_of(tar).substr(0, 12)), Compression::Gzip);
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(reader_starts_with_tar(**damaged));
}

}  // namespace
}  // namespace quorvel::comparison::compression
