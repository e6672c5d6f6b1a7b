/*
 * Checks the reader through whole records first, then through its plain path and spans used in
 * turn. The last case walks one text in order, so each of its steps depends on where the step
 * before left the reader.
 */
#include "formats/csv/record_reader.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::csv {
namespace {

// Stops after a failed read as well as at the end, so a failing case reports once instead of
// looping.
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

// The last record has no line end, and the lone CR after x ends a record by itself.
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

// The line feed and comma after the open quote become part of the value, so no second record
// appears.
TEST(RecordReader, ReadsTheRestOfTheTextIntoAnUnclosedQuote) {
  EXPECT_EQ(read_all("a,\"open\nb,c\n"), (std::vector<Record>{{"a", "open\nb,c\n"}}));
}

TEST(RecordReader, SkipsBlankLinesAndTheByteOrderMark) {
  // The literal is split because a hex escape takes as many hex digits as follow, and the letter a
  // is one.
  EXPECT_EQ(read_all("\xEF\xBB\xBF" "a;b\n\n\r\n1;2\n\n", {.delimiter = ';'}),
            (std::vector<Record>{{"a", "b"}, {"1", "2"}}));
  // With blank lines kept, an empty line reads as a record of one empty field.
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
  // The refused record is not counted, so the total stays at the one good record.
  EXPECT_EQ(reader.records_read(), 1u);
}

// The text holds five records after two blank lines: one plain, one with a doubled quote, one too
// wide, one with a quoted CR and one left open.
TEST(RecordReader, PlainRecordsComeWholeAndOthersAreLeftForSpans) {
  const std::string_view text = "\n\na,\"b,c\",\r\n\"x\"\"y\",z\n1,2,3,4\n\"p\rq\"\n\"open";
  RecordReader reader(text, {.check_utf8 = false});
  std::size_t begin = 0, width = 0;
  using Plain = RecordReader::Plain;
  ASSERT_EQ(reader.next_plain(3, begin, width), Plain::Record);
  // The two blank lines take offsets 0 and 1.
  EXPECT_EQ(begin, 2u);
  EXPECT_EQ(width, 3u);
  std::vector<FieldSpan> fields;
  std::string assembly;
  // A doubled quote: read as spans, from where the record begins.
  ASSERT_EQ(reader.next_plain(3, begin, width), Plain::Other);
  ASSERT_TRUE(reader.next_spans(fields, assembly).value());
  EXPECT_EQ(fields.size(), 2u);
  // The buffer was empty before this call and z is a slice of the text, so just the first field is
  // in it.
  EXPECT_EQ(assembly, "x\"y");
  // Wider than asked for.
  ASSERT_EQ(reader.next_plain(3, begin, width), Plain::Other);
  ASSERT_TRUE(reader.next_spans(fields, assembly).value());
  EXPECT_EQ(fields.size(), 4u);
  // A CR inside quotes, then a quote never closed.
  EXPECT_EQ(reader.next_plain(3, begin, width), Plain::Other);
  ASSERT_TRUE(reader.next_spans(fields, assembly).value());
  EXPECT_EQ(reader.next_plain(3, begin, width), Plain::Other);
  // The plain path stops at an unclosed quote without setting the flag; it is set when the field
  // is really read as a span.
  EXPECT_FALSE(reader.quote_left_open());
  ASSERT_TRUE(reader.next_spans(fields, assembly).value());
  EXPECT_TRUE(reader.quote_left_open());
  EXPECT_EQ(reader.next_plain(3, begin, width), Plain::End);
  // One record came from the plain path and four from spans; the refused attempts add nothing.
  EXPECT_EQ(reader.records_read(), 5u);
  // A text not checked beforehand is always read as spans.
  RecordReader unchecked("a,b\n");
  EXPECT_EQ(unchecked.next_plain(3, begin, width), Plain::Other);
}

}  // namespace
}  // namespace quorvel::comparison::csv
