/*
 * Pins three helpers behind a command-line merge: the check that tells binary input from text, the
 * choice of one encoding for three sides, and the lines that report a data merge. Each test calls
 * its helper directly on values built in memory, so no files take part. The cases sit at the
 * limits of each rule, such as the last byte index that still counts.
 */
#include "face/cli/merge.hpp"

#include <gtest/gtest.h>

namespace quorvel::cli {
namespace {

TEST(MergeInputBinary, NulBytesInTheFirst8000UnlessAUtf16Mark) {
  struct Case {
    const char* name;
    std::string bytes;
    bool binary;
  };
  // Ten bytes follow the limit: for index 8,000 the string is 8,010 bytes long, so the position of
  // the NUL decides the result and not the length.
  const auto nul_at = [](std::size_t index) {
    std::string bytes(index + 10, 'a');
    bytes[index] = '\0';
    return bytes;
  };
  const Case cases[] = {
      {"plain text", "text\n", false},
      {"empty", "", false},
      {"a NUL at the start", std::string("\0x", 2), true},
      {"a NUL at index 7,999", nul_at(7'999), true},
      {"a NUL at index 8,000", nul_at(8'000), false},
      {"UTF-16 little endian", std::string("\xFF\xFEh\0i\0", 6), false},
      {"UTF-16 big endian", std::string("\xFE\xFF\0h\0i", 6), false},
      {"UTF-32 little endian", std::string("\xFF\xFE\0\0h\0\0\0", 8), false},
      {"a lone FF", std::string("\xFF\0", 2), true},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_input_is_binary(c.bytes), c.binary) << c.name;
}

TEST(MergeOneEncoding, SidesDecodedInTheEncodingOfTheirJoinedBytes) {
  // The literal is split after \xE9 because a hex escape takes in every hex digit behind it, and
  // the next letter is an 'e'.
  const std::string base = "caf\xE9 cr\xE8me br\xFBl\xE9" "e, d\xE9j\xE0 vu\n";
  const auto common = one_encoding_for_merge("plain ascii\n", base, base + "encore\n");
  ASSERT_TRUE(common);
  EXPECT_EQ((*common)[0].first, "plain ascii\n");
  EXPECT_EQ((*common)[0].second, (*common)[1].second);
  EXPECT_EQ((*common)[1].second, (*common)[2].second);
  EXPECT_NE((*common)[1].second, "UTF-8");
  // The third side begins with the whole second side, so cutting off the second's decoded length
  // leaves just the added word.
  EXPECT_EQ((*common)[2].first.substr((*common)[1].first.size()), "encore\n");
}

TEST(MergeOneEncoding, NoneWithAByteOrderMarkOrAMalformedSide) {
  EXPECT_FALSE(one_encoding_for_merge("\xEF\xBB\xBF" "a\n", "caf\xE9\n", "b\n"));
  EXPECT_FALSE(one_encoding_for_merge("a\n", std::string("\xFF\xFE" "a\0", 4), "b\n"));
  EXPECT_FALSE(one_encoding_for_merge(std::string("\0\0\xFE\xFF", 4), "a\n", "b\n"));
  // Mostly UTF-8: the joined bytes read as UTF-8, in which the Latin-1 side is malformed.
  const std::string utf8 = "\xC3\xA9t\xC3\xA9 \xC3\xA0 \xC3\xA7\xC3\xA0 \xE2\x82\xAC \xE2\x80\x94 \xC3\xBC\xC3\xB6\n";
  EXPECT_FALSE(one_encoding_for_merge(utf8, utf8 + utf8, "caf\xE9\n"));
}

TEST(MergeReportLines, FromTheDataMergeReport) {
  domain::ThreeWayMergeResult result;
  EXPECT_FALSE(merge_report(result).summary_line);
  EXPECT_EQ(merge_report(result).notes, "");
  result.data_merge = domain::DataMergeReport{"json", domain::DataMergeMethod::Lines, 0, 0, {}, "Merged by lines", {}};
  EXPECT_FALSE(merge_report(result).summary_line);
  result.data_merge->method = domain::DataMergeMethod::Fallback;
  // The escape character must come out as the visible U+241B, and the line feed in the second note
  // as U+21B5, which keeps each note on one line.
  result.data_merge->summary = "Merged by lines: \x1b[31mred";
  result.data_merge->notes = {"one", "two\nlines"};
  const MergeReportLines lines = merge_report(result);
  EXPECT_EQ(lines.summary_line, "Merged by lines: \xE2\x90\x9B[31mred\n");
  EXPECT_EQ(lines.notes, "note: one\nnote: two\xE2\x86\xB5lines\n");
}

}  // namespace
}  // namespace quorvel::cli
