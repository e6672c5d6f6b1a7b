/*
 * Checks the field scan against stops placed so that both its block compare and its byte loop have
 * to find them.
 */
#include "formats/csv/field_end.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::comparison::csv {
namespace {

TEST(UnquotedFieldEnd, StopsAtTheFirstDelimiterOrLineBreakAtAnyDistance) {
  // Lengths up to 39 carry the stop across two block boundaries.
  for (std::size_t length = 0; length < 40; ++length) {
    for (const char stop : {',', '\n', '\r'}) {
      const std::string text = "x" + std::string(length, 'a') + stop + "b,c\n";
      EXPECT_EQ(unquoted_field_end(text, 1, ','), 1 + length);
    }
    const std::string unended = "x" + std::string(length, 'a');
    EXPECT_EQ(unquoted_field_end(unended, 1, ','), unended.size());
    // Twenty bytes after the stop guarantee that a full block covers it.
    EXPECT_EQ(unquoted_field_end(unended + ";" + std::string(20, 'q'), 1, ';'), unended.size());
  }
  EXPECT_EQ(unquoted_field_end("a\tb,c", 0, '\t'), 1u);
  EXPECT_EQ(unquoted_field_end("abc", 3, ','), 3u);
}

}  // namespace
}  // namespace quorvel::comparison::csv
