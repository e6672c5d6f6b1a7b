/*
 * Pins down name normalising, its limits, and the 128 MiB cap of the in-memory copy. The name
 * tests compare results and full messages, and also look into the thread's ABSOLUTE_NAMES. The
 * copy tests fill a real vector up to the limit.
 */
#include "formats/archive/member_names.hpp"

#include "formats/archive/limited_copy.hpp"

namespace quorvel::comparison::archive {
namespace {

TEST(ValidatedNameSplit, NormalisesAndRecordsAbsoluteNames) {
  // The map belongs to the thread and outlives a single test, so entries left by earlier calls
  // have to go first.
  ABSOLUTE_NAMES.clear();
  struct Case {
    std::string name;
    bool backslash;
    std::string normalised;
  };
  const Case cases[] = {
      {"a/./b//c/", false, "a/b/c"},  {"./a", false, "a"},         {"a/../b", false, "a/../b"},
      {"..", false, ".."},            {"/./", false, ""},          {"dir\\file", false, "dir\\file"},
      {"dir\\file", true, "dir/file"}, {"C:\\dir\\f.txt", false, "C:\\dir\\f.txt"},
      {"C:\\dir\\f.txt", true, "C:/dir/f.txt"}, {"/etc/passwd", false, "etc/passwd"},
  };
  for (const Case& c : cases) EXPECT_EQ(validated_name_split(c.name, c.backslash), c.normalised) << c.name;
  EXPECT_EQ(ABSOLUTE_NAMES.at("etc/passwd"), "/etc/passwd");
  // The key has the form split at backslashes, while the value keeps the stored spelling.
  EXPECT_EQ(ABSOLUTE_NAMES.at("C:/dir/f.txt"), "C:\\dir\\f.txt");
  // The same normalised name, now stored without a leading slash, must remove the record made by
  // the table above.
  ASSERT_TRUE(validated_name_split("etc/passwd", false));
  EXPECT_FALSE(ABSOLUTE_NAMES.contains("etc/passwd"));
}

TEST(ValidatedNameSplit, RefusesNamesBeyondTheLimits) {
  const std::string bad_name =
      "Archive could not be read safely: it holds an entry whose name is empty, too long, or holds a NUL character";
  const std::string too_deep = "Archive could not be read safely: The archive contains an entry nested more deeply than is supported";
  const auto message_of = [](std::string_view name) {
    auto result = validated_name_split(name, true);
    return result ? std::string("ok") : result.error().message();
  };
  EXPECT_EQ(message_of(""), bad_name);
  // The explicit length keeps the NUL and the "b"; built from the literal alone, the string would
  // end after "a".
  EXPECT_EQ(message_of(std::string("a\0b", 3)), bad_name);
  EXPECT_EQ(message_of(std::string(32'768, 'a')), "ok");
  EXPECT_EQ(message_of(std::string(32'769, 'a')), bad_name);
  std::string deep;
  // 256 components are just allowed, and the trailing slash adds none. The "x" below is the 257th,
  // at only 513 bytes, so the depth limit alone refuses it.
  for (int i = 0; i < 256; ++i) deep += "d/";
  EXPECT_EQ(message_of(deep), "ok");
  EXPECT_EQ(message_of(deep + "x"), too_deep);
}

TEST(RequestedMember, NothingLeftIsNotFound) {
  EXPECT_EQ(requested_member("./docs//.gitignore"), "docs/.gitignore");
  // Requests split at "/" only, so a backslash stays part of the name.
  EXPECT_EQ(requested_member("docs\\.gitignore"), "docs\\.gitignore");
  EXPECT_EQ(requested_member("/./").error().message(), "Archive entry / was not found");
}

TEST(LimitedWriter, TakesExactly128MiB) {
  std::vector<char> out;
  LimitedWriter writer(out);
  ASSERT_TRUE(writer.write_all(std::string(member_memory_limit - 1, 'a')));
  ASSERT_TRUE(writer.write_all("b"));
  auto over = writer.write_all("c");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, memory_limit_message);
  // The refused byte must not have been appended.
  EXPECT_EQ(out.size(), member_memory_limit);
}

// Claims to fill every buffer and never ends. The contents do not matter, so nothing is written.
class Endless final : public compression::ByteReader {
 public:
  std::expected<std::size_t, compression::ReadError> read(std::span<char> buffer) override { return buffer.size(); }
};

TEST(CopyLimited, StopsAtTheMemoryLimit) {
  std::vector<char> out;
  LimitedWriter writer(out);
  Endless endless;
  // The limit equals 16,384 chunks of 8,192 bytes; those are accepted and the next one is refused,
  // which ends the copy.
  auto copied = copy_limited(endless, writer);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message(),
            "Archive could not be read safely: The selected entry is larger than the 128 MiB editor limit; extract it instead");
}

}  // namespace
}  // namespace quorvel::comparison::archive
