/*
 * Runs each literal through both the reader and the checker, and expects the checker to say yes
 * exactly where a text is expected. The refused cases are lone or mismatched surrogates, an
 * unknown or short escape, a raw tab, an escaped closing quote and missing quotes.
 */
#include "base/value/json_string.hpp"

#include <gtest/gtest.h>

namespace quorvel::value {
namespace {

TEST(JsonString, ReadsAndChecksAlike) {
  const struct {
    std::string_view quoted;
    std::optional<std::string> text;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("x\u00e9y")", "x\xC3\xA9y"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("")", ""},
      {R"("\ud800")", std::nullopt},
      {R"("\udc00")", std::nullopt},
      {R"("\ud800\u0041")", std::nullopt},
      {R"("\x")", std::nullopt},
      {R"("\u12")", std::nullopt},
      {"\"a\tb\"", std::nullopt},
      {R"("ends\")", std::nullopt},
      {R"(no quotes)", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_json_string(c.quoted), c.text) << c.quoted;
    EXPECT_EQ(is_json_string(c.quoted), c.text.has_value()) << c.quoted;
  }
}

}  // namespace
}  // namespace quorvel::value
