/*
 * Checks the quoting of plain, escaped, control, invisible and empty text.
 */
#include "cli/terminal/quoted_form.hpp"

#include <gtest/gtest.h>

namespace quorvel::cli::terminal {
namespace {

TEST(QuotedForm, QuotesLikeAStringLiteral) {
  EXPECT_EQ(quoted_form("plain"), "\"plain\"");
  EXPECT_EQ(quoted_form("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");
  // The explicit length 6 keeps the NUL and the b after it; a bare literal would end at the NUL.
  EXPECT_EQ(quoted_form(std::string("a\n\r\t\0b", 6)), "\"a\\n\\r\\t\\0b\"");
  EXPECT_EQ(quoted_form("\x1b\x7f\u0085"), "\"\\u{1b}\\u{7f}\\u{85}\"");
  EXPECT_EQ(quoted_form("\u202E"), "\"\\u{202e}\"");
  EXPECT_EQ(quoted_form("caf\u00e9"), "\"caf\u00e9\"");
  EXPECT_EQ(quoted_form(""), "\"\"");
}

}  // namespace
}  // namespace quorvel::cli::terminal
