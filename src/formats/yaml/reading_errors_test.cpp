/*
 * Checks how plain_parse_error turns the words of the YAML reader into an AppError, comparing
 * whole sentences so that a changed word or position fails here. The reader itself is not run: the
 * tests hand over error strings written by hand, and the YAML text matters only where a tab must
 * be told from another character. Syntax errors are compared through text(), limit errors through
 * message().
 */
#include "formats/yaml/reading_errors.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::yaml {
namespace {

TEST(YamlReadingErrors, CommonSituationsGetPlainSentences) {
  struct Case {
    const char* reader_error;
    const char* text;
    const char* detail;
  };
  const Case cases[] = {
      {"mapping values are not allowed in this context at line 1 column 5", "",
       "Left YAML: line 1 has a colon at column 5 where no key can start; indent it as a key of its own or quote the text"},
      {"did not find expected key at line 3 column 2, while parsing a block mapping at line 2 column 3", "",
       "Left YAML: line 3 is not indented as the keys before it are, at column 2"},
      {"did not find expected key at line 3 column 2, while parsing a flow mapping at line 2 column 3", "",
       "Left YAML: did not find expected key at line 3 column 2, while parsing a flow mapping at line 2 column 3"},
      {"could not find expected ':' at line 7 column 1, while scanning a simple key at line 6 column 1", "",
       "Left YAML: line 6 is neither a key followed by a colon nor a list item with a space after its dash"},
      {"found unknown escape character at line 4 column 9, while parsing a quoted scalar at line 4 column 7", "",
       "Left YAML: the quoted text that starts at line 4, column 7 holds a backslash that starts no escape; write it "
       "twice or quote the text with single quotes"},
      {"found unexpected end of stream at line 3 column 1, while scanning a quoted scalar at line 2 column 5", "",
       "Left YAML: the quoted text that starts at line 2, column 5 is never closed"},
      {"did not find expected ',' or ']' at line 9 column 1, while parsing a flow sequence at line 3 column 8", "",
       "Left YAML: the list in square brackets that opens at line 3, column 8 is not closed by line 9, column 1"},
      {"did not find expected ',' or '}' at line 9 column 1, while parsing a flow mapping at line 3 column 8", "",
       "Left YAML: the mapping in braces that opens at line 3, column 8 is not closed by line 9, column 1"},
      {"found character that cannot start any token at line 2 column 1, while scanning for the next token at line 2 column 1",
       "a: 1\n\tb: 2\n", "Left YAML: line 2 holds a tab at column 1, and YAML indents with spaces only"},
      {"found character that cannot start any token at line 2 column 1, while scanning for the next token at line 2 column 1",
       "a: 1\n@b: 2\n",
       "Left YAML: found character that cannot start any token at line 2 column 1, while scanning for the next token at "
       "line 2 column 1"},
      {"found character that cannot start any token at line 2 column 1, while scanning for the next token", "a: 1",
       "Left YAML: found character that cannot start any token at line 2 column 1, while scanning for the next token"},
      {"something else entirely", "", "Left YAML: something else entirely"},
      {"duplicate entry with key a", "", "Left YAML: duplicate entry with key a"},
  };
  for (const Case& c : cases) {
    const errors::AppError e = plain_parse_error("Left", c.text, c.reader_error);
    // The kind stays InvalidYaml even where the reader's words pass through unchanged. Printing
    // reader_error tells which row failed.
    EXPECT_EQ(e.kind(), errors::AppError::Kind::InvalidYaml) << c.reader_error;
    EXPECT_EQ(e.text(), c.detail);
  }
}

TEST(YamlReadingErrors, LimitsStopTheComparisonNamingTheSide) {
  // A limit is not a syntax error, so it has another kind, and the label moves into the sentence
  // in lower case: "Right" becomes "The right YAML".
  const errors::AppError depth = plain_parse_error("Right", "", "recursion limit exceeded");
  EXPECT_EQ(depth.kind(), errors::AppError::Kind::ComparisonIncomplete);
  EXPECT_EQ(depth.message(), "The right YAML is nested more than 128 levels deep, which is not supported");
  const errors::AppError aliases = plain_parse_error("Left", "", "repetition limit exceeded");
  EXPECT_EQ(aliases.kind(), errors::AppError::Kind::ComparisonIncomplete);
  EXPECT_EQ(aliases.message(), "The left YAML repeats its aliases more often than is supported");
}

}  // namespace
}  // namespace quorvel::comparison::yaml
