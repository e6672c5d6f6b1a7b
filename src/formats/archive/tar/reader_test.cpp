#include "formats/archive/tar/reader.hpp"

#include "formats/archive/compression/byte_readers.hpp"
#include "formats/archive/compression/compression_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::tar {
namespace {

using compression::Condition;
using compression::TarHeader;
using compression::tar_end;
using compression::tar_member;

class MemoryReader final : public compression::ByteReader {
 public:
  explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}
  std::expected<std::size_t, compression::ReadError> read(std::span<char> buffer) override {
    const std::size_t n = std::min(buffer.size(), bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

struct Listed {
  std::string path;
  char type;
  std::string content;
  std::optional<std::string> link;
};

// Every member with its content, or the failure that ended the walk.
std::expected<std::vector<Listed>, compression::ReadError> walk(std::string bytes) {
  MemoryReader input(std::move(bytes));
  Reader reader(input);
  std::vector<Listed> out;
  for (;;) {
    auto entry = reader.next();
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return out;
    Listed listed{(*entry)->path, (*entry)->type, {}, (*entry)->link_name};
    std::array<char, 100> buffer{};
    for (;;) {
      auto n = reader.read(buffer);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      listed.content.append(buffer.data(), *n);
    }
    EXPECT_EQ(listed.content.size(), (*entry)->size) << listed.path;
    out.push_back(std::move(listed));
  }
}

TEST(TarReader, RecordKinds) {
  const std::string long_name = std::string(150, 'n') + "/file.txt";
  const std::string archive =
      tar_member({"dir/", '5'}, "") + tar_member({"a.txt"}, "alpha") + tar_member({"link", '2', 0, "a.txt"}, "") +
      tar_member({"hard", '1', 0, "a.txt"}, "") + tar_member({"pax_global_header", 'g'}, "19 comment=version\n") +
      tar_member({"name.txt", '0', 0, "", "deep/prefix"}, "prefixed") +
      tar_member({"././@LongLink", 'L', 0, "", "", true}, long_name + '\0') + tar_member({"short", '0', 0, "", "", true}, "long") +
      tar_member({"PaxHeaders/x", 'x'}, "24 path=pax/renamed.txt\n") + tar_member({"old.txt"}, "pax") + tar_end() +
      tar_member({"after-the-end.txt"}, "never read");
  auto listed = walk(archive);
  ASSERT_TRUE(listed) << listed.error().detail;
  ASSERT_EQ(listed->size(), 7u);
  EXPECT_EQ((*listed)[0].type, '5');
  EXPECT_EQ((*listed)[1].content, "alpha");
  EXPECT_EQ((*listed)[2].link, "a.txt");
  EXPECT_EQ((*listed)[3].type, '1');
  // The global header is no member.
  EXPECT_EQ((*listed)[4].path, "deep/prefix/name.txt");
  EXPECT_EQ((*listed)[5].path, long_name);
  EXPECT_EQ((*listed)[5].content, "long");
  EXPECT_EQ((*listed)[6].path, "pax/renamed.txt");
}

// One pax record: its length (which counts its own digits), the key, the value.
std::string pax_record(std::string_view key, std::string_view value) {
  const std::size_t rest = key.size() + value.size() + 3;
  std::size_t length = rest + 1;
  while (std::to_string(length).size() + rest != length) ++length;
  return std::to_string(length) + " " + std::string(key) + "=" + std::string(value) + "\n";
}

TEST(TarReader, GlobalAndSolarisHeadersApplyToMembersAndAreNoMembers) {
  const std::string archive =
      tar_member({"tmp/GlobalHead.1.1", 'g'}, pax_record("linkpath", "everywhere") + pax_record("comment", "c")) +
      tar_member({"first", '2'}, "") + tar_member({"tmp/PaxHeaders.1/second", 'X'}, pax_record("linkpath", "own")) +
      tar_member({"second", '2'}, "") + tar_member({"tmp/GlobalHead.1.2", 'g'}, pax_record("linkpath", "")) +
      tar_member({"third", '2', 0, "stored"}, "") + tar_member({"tmp/PaxHeaders.1/a.txt", 'X'}, pax_record("path", "solaris.txt")) +
      tar_member({"a.txt"}, "alpha") + tar_end();
  auto listed = walk(archive);
  ASSERT_TRUE(listed) << listed.error().detail;
  ASSERT_EQ(listed->size(), 4u);
  EXPECT_EQ((*listed)[0].path, "first");
  EXPECT_EQ((*listed)[0].link, "everywhere");
  EXPECT_EQ((*listed)[1].link, "own");
  // An empty value takes the global record back.
  EXPECT_EQ((*listed)[2].link, "stored");
  EXPECT_EQ((*listed)[3].path, "solaris.txt");
  EXPECT_EQ((*listed)[3].content, "alpha");
}

// A file of 20,000 bytes with three stored parts, and those parts as stored.
const std::string& sparse_content() {
  static const std::string content = [] {
    std::string out(20'000, '\0');
    out.replace(0, 700, std::string(700, 'a'));
    out.replace(9'000, 1'024, std::string(1'024, 'b'));
    out.replace(19'990, 10, "0123456789");
    return out;
  }();
  return content;
}
const std::string sparse_stored = std::string(700, 'a') + std::string(1'024, 'b') + "0123456789";

TEST(TarReader, ExpandsPaxSparseFilesOfEveryVersion) {
  const std::string map01 = "0,700,9000,1024,19990,10";
  const std::string old_form = pax_record("GNU.sparse.size", "20000") + pax_record("GNU.sparse.numblocks", "3") +
                               pax_record("GNU.sparse.offset", "0") + pax_record("GNU.sparse.numbytes", "700") +
                               pax_record("GNU.sparse.offset", "9000") + pax_record("GNU.sparse.numbytes", "1024") +
                               pax_record("GNU.sparse.offset", "19990") + pax_record("GNU.sparse.numbytes", "10") +
                               pax_record("path", "gnu/sparse-0.0");
  const std::string map_form = pax_record("GNU.sparse.size", "20000") + pax_record("GNU.sparse.numblocks", "3") +
                               pax_record("GNU.sparse.map", map01) + pax_record("GNU.sparse.name", "gnu/sparse-0.1");
  const std::string data_form = pax_record("GNU.sparse.major", "1") + pax_record("GNU.sparse.minor", "0") +
                                pax_record("GNU.sparse.name", "gnu/sparse-1.0") +
                                pax_record("GNU.sparse.realsize", "20000");
  std::string map10 = "3\n0\n700\n9000\n1024\n19990\n10\n";
  map10.resize(512, '\0');
  const std::string archive = tar_member({"gnu/PaxHeaders/sparse-0.0", 'x'}, old_form) +
                              tar_member({"gnu/sparse-0.0"}, sparse_stored) +
                              tar_member({"gnu/PaxHeaders/sparse-0.1", 'x'}, map_form) +
                              tar_member({"gnu/GNUSparseFile.1/sparse-0.1"}, sparse_stored) +
                              tar_member({"gnu/PaxHeaders/sparse-1.0", 'x'}, data_form) +
                              tar_member({"gnu/GNUSparseFile.1/sparse-1.0"}, map10 + sparse_stored) + tar_end();
  auto listed = walk(archive);
  ASSERT_TRUE(listed) << listed.error().detail;
  ASSERT_EQ(listed->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*listed)[i].content, sparse_content()) << i;
  EXPECT_EQ((*listed)[0].path, "gnu/sparse-0.0");
  EXPECT_EQ((*listed)[1].path, "gnu/sparse-0.1");
  EXPECT_EQ((*listed)[2].path, "gnu/sparse-1.0");

  // A map that does not add up to the stored bytes is damage.
  const std::string short_map = tar_member({"x", 'x'}, pax_record("GNU.sparse.size", "20000") +
                                                           pax_record("GNU.sparse.map", "0,700")) +
                                tar_member({"s"}, sparse_stored) + tar_end();
  auto damaged = walk(short_map);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().condition, Condition::HeaderNumber);
}

TEST(TarReader, BaseTwoHundredFiftySixSizes) {
  // The size field as a binary number: 0x80, then the value over the field's twelve bytes.
  std::string size_field("\x80\0\0\0\0\0\0\0\0\0\x05", 11);
  const std::string data(1'280, 'b');
  std::string member = compression::tar_header({"big.bin", '0', 0, "", "", true, size_field}) + data;
  auto listed = walk(member + tar_end());
  ASSERT_TRUE(listed) << listed.error().detail;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].content, data);
}

// Old writers summed the header's bytes as signed; either sum is accepted, and no other.
TEST(TarReader, HeaderChecksumsSignedOrUnsigned) {
  const std::string name = "caf\xc3\xa9-\xff\xfe\x80.txt";
  const std::string unsigned_header = compression::tar_header({name, '0', 5});
  const auto with_sum = [&](long long sum) {
    std::string header = unsigned_header;
    char field[8];
    std::snprintf(field, sizeof field, "%06llo", sum);
    header.replace(148, 7, std::string(field, 6) + std::string(1, '\0'));
    std::string data("hello");
    data.resize(512, '\0');
    return header + data + tar_end();
  };
  long long unsigned_sum = 0;
  long long signed_sum = 0;
  std::string blanked = unsigned_header;
  blanked.replace(148, 8, "        ");
  for (const char c : blanked) {
    unsigned_sum += static_cast<unsigned char>(c);
    signed_sum += static_cast<signed char>(c);
  }
  ASSERT_NE(unsigned_sum, signed_sum);
  for (const long long sum : {unsigned_sum, signed_sum}) {
    auto listed = walk(with_sum(sum));
    ASSERT_TRUE(listed) << sum;
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].content, "hello");
  }
  for (const long long sum : {unsigned_sum + 1, signed_sum - 1, unsigned_sum + 256}) {
    auto listed = walk(with_sum(sum));
    ASSERT_FALSE(listed) << sum;
    EXPECT_EQ(listed.error().condition, Condition::HeaderChecksum);
  }
}

TEST(TarReader, DamageHasItsCondition) {
  std::string bad_checksum = tar_member({"a.txt"}, "alpha") + tar_end();
  bad_checksum[0] = 'b';
  const std::string cut = (tar_member({"a.txt"}, std::string(2'000, 'x'))).substr(0, 1'000);
  struct Case {
    const char* name;
    std::string bytes;
    Condition condition;
  };
  const Case cases[] = {
      {"checksum", bad_checksum, Condition::HeaderChecksum},
      {"size", tar_member({"a.txt", '0', 0, "", "", false, "12345678x"}, "") + tar_end(), Condition::HeaderNumber},
      {"two long names", tar_member({"L", 'L', 0, "", "", true}, "one") + tar_member({"L", 'L', 0, "", "", true}, "two") +
                             tar_member({"a"}, "") + tar_end(),
       Condition::HeaderDuplicated},
      {"two pax", tar_member({"x", 'x'}, "12 path=abc\n") + tar_member({"x", 'x'}, "12 path=abc\n") + tar_end(),
       Condition::HeaderDuplicated},
      {"no member after", tar_member({"L", 'L', 0, "", "", true}, "name") + tar_end(), Condition::HeaderNumber},
      {"sparse without GNU", tar_member({"s", 'S'}, "") + tar_end(), Condition::HeaderNumber},
      {"cut header", tar_member({"a.txt"}, "alpha").substr(0, 300), Condition::UnexpectedEnd},
      {"cut data", cut, Condition::EntryCutShort},
  };
  for (const Case& c : cases) {
    auto listed = walk(c.bytes);
    ASSERT_FALSE(listed) << c.name;
    EXPECT_EQ(listed.error().condition, c.condition) << c.name;
  }
  EXPECT_EQ(walk(cut).error().entry, "a.txt");
}

TEST(TarReader, ExpandsGnuSparseFiles) {
  file_io::ScratchFolder folder;
  std::string content(300'000, '\0');
  content.replace(0, 5, "start");
  content.replace(150'000, 6, "middle");
  content.replace(299'000, 3, "end");
  folder.write("sparse.bin", "");
  const auto source = folder.path() / "sparse.bin";
  {
    std::FILE* out = std::fopen(source.c_str(), "wb");
    for (std::size_t at : {std::size_t{0}, std::size_t{150'000}, std::size_t{299'000}}) {
      std::fseek(out, static_cast<long>(at), SEEK_SET);
      std::fwrite(content.data() + at, 1, 8, out);
    }
    std::fseek(out, 299'999, SEEK_SET);
    std::fputc(0, out);
    std::fclose(out);
  }
  const auto archive = folder.path() / "sparse.tar";
  const std::string command = "cd '" + folder.path().string() + "' && tar --format=gnu --sparse -cf sparse.tar sparse.bin";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::FILE* in = std::fopen(archive.c_str(), "rb");
  std::string bytes;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) bytes.append(chunk, n);
  std::fclose(in);
  auto listed = walk(bytes);
  ASSERT_TRUE(listed) << listed.error().detail;
  ASSERT_EQ(listed->size(), 1u);
  std::string expected(300'000, '\0');
  for (std::size_t at : {std::size_t{0}, std::size_t{150'000}, std::size_t{299'000}}) expected.replace(at, 8, content.substr(at, 8));
  EXPECT_EQ((*listed)[0].type, 'S');
  EXPECT_EQ((*listed)[0].content, expected);
}

}  // namespace
}  // namespace quorvel::comparison::tar
