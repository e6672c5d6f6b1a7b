#include "formats/csv/record_reader.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::csv {
namespace {

std::vector<Record> read_all(std::string_view text, ReaderOptions options = {}) {
  RecordReader reader(text, options);
  std::vector<Record> out;
  while (true) {
    auto next = reader.next();
    EXPECT_TRUE(next.has_value());
    if (!next || !*next) break;
    out.push_back(**next);
  }
  return out;
}

TEST(RecordReader, ReadsRecordsOfAnyWidthAtEveryLineEnd) {
  EXPECT_EQ(read_all("a,b,c\n1,2\r\nx\r3,4,5,6"),
            (std::vector<Record>{{"a", "b", "c"}, {"1", "2"}, {"x"}, {"3", "4", "5", "6"}}));
}

TEST(RecordReader, HandlesQuotedFields) {
  EXPECT_EQ(read_all("\"a,b\",\"say \"\"hi\"\"\",\"line\r\nbreak\"\n"),
            (std::vector<Record>{{"a,b", "say \"hi\"", "line\r\nbreak"}}));
  // Text after a closing quote stays in the field; a quote inside an unquoted field is literal.
  EXPECT_EQ(read_all("\"ab\"cd,e\"f\n"), (std::vector<Record>{{"abcd", "e\"f"}}));
  EXPECT_EQ(read_all("\"\",x\n"), (std::vector<Record>{{"", "x"}}));
}

TEST(RecordReader, ReadsTheRestOfTheTextIntoAnUnclosedQuote) {
  EXPECT_EQ(read_all("a,\"open\nb,c\n"), (std::vector<Record>{{"a", "open\nb,c\n"}}));
}

TEST(RecordReader, SkipsBlankLinesAndTheByteOrderMark) {
  EXPECT_EQ(read_all("\xEF\xBB\xBF" "a;b\n\n\r\n1;2\n\n", {.delimiter = ';'}),
            (std::vector<Record>{{"a", "b"}, {"1", "2"}}));
  EXPECT_EQ(read_all("a\n\nb\n", {.skip_blank_lines = false}), (std::vector<Record>{{"a"}, {""}, {"b"}}));
  EXPECT_TRUE(read_all("").empty());
  EXPECT_TRUE(read_all("\n\r\n").empty());
}

TEST(RecordReader, KeepsEmptyFieldsAtEitherEnd) {
  EXPECT_EQ(read_all(",a,\n"), (std::vector<Record>{{"", "a", ""}}));
  EXPECT_EQ(read_all("a\tb\t", {.delimiter = '\t'}), (std::vector<Record>{{"a", "b", ""}}));
}

TEST(RecordReader, RefusesFieldsThatAreNotUtf8) {
  RecordReader reader("ok\nbad,\xFF\xFE\n");
  ASSERT_TRUE(reader.next().has_value());
  auto second = reader.next();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().record, 2u);
  EXPECT_EQ(second.error().message, "field 2 of record 2 is not valid UTF-8");
  EXPECT_EQ(reader.records_read(), 1u);
}

}  // namespace
}  // namespace quorvel::comparison::csv
