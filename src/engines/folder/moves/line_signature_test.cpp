/*
 * Builds each expected signature from plain pieces of text and compares it whole with the result,
 * so the line count and the sorted runs must both agree. The tests go from raw bytes, through
 * counting lines that two built signatures share, to real files in a scratch folder.
 */
#include "engines/folder/moves/line_signature.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <xxhash.h>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder_moves {
namespace {

using namespace std::string_literals;

std::uint64_t hash(std::string_view line) { return XXH3_64bits(line.data(), line.size()); }

// Hashes the pieces as written, with no trimming or decoding, so a case must spell a line as it
// should look after both.
LineSignature of_lines(std::vector<std::string_view> lines) {
  std::vector<std::uint64_t> hashes;
  for (auto line : lines) hashes.push_back(hash(line));
  // Sorting puts equal hashes side by side, so the loop need only look at the last run: a, a, a, b
  // gives two runs with counts 3 and 1, in hash order.
  std::ranges::sort(hashes);
  LineSignature s;
  s.lines = hashes.size();
  for (auto h : hashes) {
    if (!s.runs.empty() && s.runs.back().first == h) {
      ++s.runs.back().second;
    } else {
      s.runs.emplace_back(h, 1);
    }
  }
  return s;
}

TEST(LineSignature, LinesTrimmingAndEncodings) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<LineSignature> expected;
  };
  // The s suffix keeps the bytes behind an embedded zero; without it the std::string would end at
  // the first one.
  const std::vector<Case> cases = {
      {"LF and CR LF alike", "one\r\ntwo\n", of_lines({"one", "two"})},
      {"last piece without LF", "one\ntwo", of_lines({"one", "two"})},
      {"trimmed both ends", " \tone\f \n\x0B two", of_lines({"one", "\x0B two"})},
      {"blank lines skipped", "\n \n\t\r\nx\n\n", of_lines({"x"})},
      {"repeats kept", "a\nb\na\na\n", of_lines({"a", "a", "a", "b"})},
      {"CR alone is no line end", "a\rb\rc", of_lines({"a\rb\rc"})},
      {"UTF-8 mark stays", "\xEF\xBB\xBFone\ntwo", of_lines({"\xEF\xBB\xBFone", "two"})},
      {"UTF-16LE", "\xFF\xFEo\0n\0e\0\n\0t\0w\0o\0"s, of_lines({"one", "two"})},
      {"UTF-16BE with an odd last byte", "\xFE\xFF\0o\0n\0e\0\n\0t\0w\0o\0"s, of_lines({"one", "two"})},
      {"unpaired surrogate", "\xFF\xFE\x00\xD8x\0"s, of_lines({"\xEF\xBF\xBDx"})},
      {"a second mark is text", "\xFF\xFE\xFF\xFEx\0"s, of_lines({"\xEF\xBB\xBFx"})},
      {"mark alone is empty", "\xFE\xFF", of_lines({})},
      {"only blanks", " \n\t\n", of_lines({})},
      {"empty", "", of_lines({})},
      {"NUL early is no text", "abc\0def"s, std::nullopt},
      {"UTF-16 without mark is no text", "o\0n\0e\0"s, std::nullopt},
      {"NUL after 8,192 bytes is text", std::string(8192, 'a') + "\0"s, of_lines({std::string(8192, 'a') + "\0"s})},
      {"encoded NUL in UTF-16", "\xFF\xFE\0\0"s, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(line_signature_of(c.bytes), c.expected) << c.name;
}

TEST(LineSignature, CommonLinesCountTheSmallerRepeats) {
  const auto a = of_lines({"x", "x", "x", "y", "z"});
  const auto b = of_lines({"x", "y", "y", "w"});
  // x is shared min(3, 1) = 1 time and y min(1, 2) = 1 time, while z and w have no partner.
  EXPECT_EQ(common_lines(a, b, 0), 2u);
  EXPECT_EQ(common_lines(a, b, 2), 2u);
  EXPECT_EQ(common_lines(a, b, 3), std::nullopt);
  EXPECT_EQ(common_lines(a, of_lines({}), 0), 0u);
}

TEST(LineSignature, ReadsRegularFilesWithinTheLimit) {
  const file_io::ScratchFolder dir;
  const auto path = dir.write("f.txt", "one\ntwo\n").string();
  // The empty function stands for no cancelling; calling it would throw, so the reader has to test
  // it first.
  EXPECT_EQ(read_line_signature(path, 100, {}), of_lines({"one", "two"}));
  // The file holds 8 bytes, one more than this limit.
  EXPECT_EQ(read_line_signature(path, 7, {}), std::nullopt);
  EXPECT_EQ(read_line_signature(path, 100, [] { return true; }), std::nullopt);
  EXPECT_EQ(read_line_signature((dir.path() / "missing").string(), 100, {}), std::nullopt);
  EXPECT_EQ(read_line_signature(dir.path().string(), 100, {}), std::nullopt);
}

}  // namespace
}  // namespace quorvel::comparison::folder_moves
