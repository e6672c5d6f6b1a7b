/*
 * Fixes the exact wording, line and column of the messages for texts that do not read. Cases that
 * use `detail` run the whole parse, so the position where the reader stops takes part in the
 * result; the others call `invalid_json`, `plain_json_message` or `jsonc_as_json` directly.
 * Rewording a sentence in the table of reading_errors.cpp means changing the expected texts here.
 */
#include "formats/json/reading_errors.hpp"

#include <gtest/gtest.h>

#include "formats/json/document.hpp"

namespace quorvel::comparison::json {
namespace {

// The detail for a text the reader refuses, as the document entry builds it.
std::string detail(std::string_view text, std::string_view side = "Left") {
  auto read = parse_noting_leniency(text, side);
  // Matches no expected sentence, so a text that reads by mistake shows up as a failure.
  if (read) return "<read>";
  return read.error().text();
}

TEST(JsonReadingErrors, PlainSentenceLineAndColumn) {
  struct Case {
    std::string_view text;
    std::string_view detail;
  } cases[] = {
      {"", "Left JSON: it is empty"},
      {" \n\t\r\n ", "Left JSON: it is empty"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF \xC2\xA0\n", "Left JSON: it is empty"},
      {"{\"a\" 1}", "Left JSON: a colon (:) should follow the name at line 1, column 6"},
      {"{\n  \"x\": 1,\n  \"name\" 2\n}", "Left JSON: a colon (:) should follow the name at line 3, column 10"},
      {"[1,2", "Left JSON: the file ends before a list is closed with ] at line 1, column 5"},
      {"{\"a\":1", "Left JSON: the file ends before an object is closed with } at line 1, column 7"},
      {"{\"a\": NaN}", "Left JSON: NaN is not a JSON value; JSON writes null or a number instead at line 1, column 7"},
      {"{\"a\": -Infinity}",
       "Left JSON: -Infinity is not a JSON value; JSON writes null or a number instead at line 1, column 7"},
      {"[Infinity]", "Left JSON: Infinity is not a JSON value; JSON writes null or a number instead at line 1, column 2"},
      {"[undefined]",
       "Left JSON: undefined is not a JSON value; JSON writes null or a number instead at line 1, column 2"},
      {"[1 2]", "Left JSON: a comma or ] should come here at line 1, column 4"},
      {"{\"a\":1 \"b\":2}", "Left JSON: a comma or } should come here at line 1, column 8"},
      {"1 2", "Left JSON: more text follows the end of the JSON at line 1, column 3"},
      {"[1,", "Left JSON: the file ends where a value should be at line 1, column 4"},
      {"[tru]", "Left JSON: a word here should be true, false, or null at line 1, column 5"},
      {"[nul", "Left JSON: the file ends where a value should be at line 1, column 5"},
      {"[1,,2]", "Left JSON: a value should be here at line 1, column 4"},
      {"[,]", "Left JSON: a value should be here at line 1, column 2"},
      {"\"a\\qb\"", "Left JSON: a backslash starts an escape JSON does not have at line 1, column 4"},
      {"[01]", "Left JSON: a number is written in a way JSON does not allow at line 1, column 3"},
      {"[1.]", "Left JSON: a number is written in a way JSON does not allow at line 1, column 4"},
      {"1.", "Left JSON: a number is written in a way JSON does not allow at line 1, column 2"},
      {"[-]", "Left JSON: a number is written in a way JSON does not allow at line 1, column 3"},
      {"[+1]", "Left JSON: a value should be here at line 1, column 2"},
      {"\"abc", "Left JSON: the file ends inside a text value, before its closing quote at line 1, column 5"},
      {"{a:1}", "Left JSON: a name must be written in double quotes at line 1, column 2"},
      {"{\"a\":1,b:2}", "Left JSON: a name must be written in double quotes at line 1, column 8"},
      {"[\"a\tb\"]",
       "Left JSON: a text value holds a line break or tab as it is; JSON writes them as \\n and \\t at line 1, column 3"},
      {"[\"a\x01" "b\"]",
       "Left JSON: a text value holds the control character U+0001 as it is; JSON writes it as \\u0001 at line 1, "
       "column 3"},
      {"[\"\x1f\"]",
       "Left JSON: a text value holds the control character U+001F as it is; JSON writes it as \\u001f at line 1, "
       "column 2"},
      {"[\"a\nb\"]",
       "Left JSON: a text value holds a line break or tab as it is; JSON writes them as \\n and \\t at line 1, column 3"},
      {"[1] /* open", "Left JSON: unexpected text at line 1, column 5"},
      {"[\"\\ud800\"]", "Left JSON: unexpected text at line 1, column 2"},
      {"\f1", "Left JSON: a value should be here at line 1, column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail(c.text), c.detail) << c.text;
}

TEST(JsonReadingErrors, JsoncLibertiesAreNeverTheError) {
  EXPECT_EQ(detail("// top\n{\n  \"a\": [1, 2,], /* c */\n  \"b\" 3\n}", "Right"),
            "Right JSON: a colon (:) should follow the name at line 4, column 7");
  // Both numbers become `0` and spaces, which lets the check get past them to the `2` at offset
  // 14.
  EXPECT_EQ(detail("[1e400, 1e500 2]"), "Left JSON: a comma or ] should come here at line 1, column 15");
}

TEST(JsonReadingErrors, ColumnsCountCharactersAndOnlyLineFeedsStartLines) {
  // The two bytes of é make one column: the `1` is at byte offset 6 but in column 6, not 7.
  EXPECT_EQ(detail("[\"\xC3\xA9\" 1]"), "Left JSON: a comma or ] should come here at line 1, column 6");
  // The carriage return takes a column, the fourth, and starts no line.
  EXPECT_EQ(detail("[1,\r2 3]"), "Left JSON: a comma or ] should come here at line 1, column 7");
  // The byte order mark takes no column; if it did, the `2` would be in column 5.
  EXPECT_EQ(detail("\xEF\xBB\xBF[1 2]"), "Left JSON: a comma or ] should come here at line 1, column 4");
}

TEST(JsonReadingErrors, ErrorKindAndPlainTable) {
  const auto error = invalid_json("[1 2]", "Left", 3);
  EXPECT_EQ(error.kind(), errors::AppError::Kind::InvalidJson);
  EXPECT_EQ(plain_json_message("trailing comma"), "a comma comes before ] or } with nothing after it");
  // A message with no row in the table gives none rather than a general sentence.
  EXPECT_FALSE(plain_json_message("number out of range"));
}

// Each result is as long as its source: in `[1,2,]` the comma at offset 4 turns into a space and
// nothing moves. In the last case the escaped quote does not end the string, so the comma after
// the real closing quote is the one blanked.
TEST(JsoncAsJson, BlanksOnlyWhatJsoncAllows) {
  struct Case {
    std::string_view text;
    std::string_view blanked;
  } cases[] = {
      {"[1,2,]", "[1,2 ]"},
      {"{\"a\":1,\n}", "{\"a\":1 \n}"},
      {"[,]", "[,]"},
      {"[1,,]", "[1,,]"},
      {"// c\n1", "    \n1"},
      {"1 /* a\r\nb */", "1     \r\n    "},
      {"1 /*", "1   "},
      {"[1e400,-1e999]", "[0    ,0     ]"},
      {"[\"//,]\"]", "[\"//,]\"]"},
      {"[\"a\\\"\",]", "[\"a\\\"\" ]"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonc_as_json(c.text), c.blanked) << c.text;
}

// A check that called itself for each bracket would need 200000 nested calls here.
TEST(JsonReadingErrors, VeryDeepTextIsCheckedWithoutRecursion) {
  std::string text(200000, '[');
  text += "x";
  // Position 0 is passed in, so column 200001 comes from the strict check, which got through all
  // the brackets to the `x`.
  EXPECT_EQ(invalid_json(text, "Left", 0).text(), "Left JSON: a value should be here at line 1, column 200001");
}

}  // namespace
}  // namespace quorvel::comparison::json
