/*
 * Runs a table of inputs through sanitize_terminal and compares each result with the exact text
 * expected, including characters that must pass unchanged and a byte that is not valid UTF-8.
 */
#include "face/cli/terminal/sanitize.hpp"

#include <gtest/gtest.h>

namespace quorvel::cli::terminal {
namespace {

struct SanitizeCase {
  std::string input;
  std::string expected;
};

TEST(SanitizeTerminal, ShowsControlsAsVisibleSymbols) {
  // The input with a NUL gives its length, 3, since a string built from the bare literal would
  // stop at "a".
  const SanitizeCase cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a\r\nb", "a\u240D\u21B5b"},
      {"a\tb", "a\tb"},
      {std::string("a\0b", 3), "a\u2400b"},
      {"\x1b[31mred", "\u241B[31mred"},
      {"del\x7f", "del\u2421"},
      {"next\u0085line", "next\uFFFDline"},
      {"x\u2028y\u2029z", "x\u21B5y\u21B5z"},
      {"evil\u202Etxt.exe", "evil<U+202E>txt.exe"},
      {"\u2066\u2069", "<U+2066><U+2069>"},
      {"\u200F\u200E\u061C\uFEFF", "\u200F\u200E\u061C\uFEFF"},
      {"caf\u00e9 \U0001F600", "caf\u00e9 \U0001F600"},
      {"bad\xff", "bad\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_terminal(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace quorvel::cli::terminal
