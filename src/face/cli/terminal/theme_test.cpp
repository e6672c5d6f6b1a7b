/*
 * Checks how a theme turns a path of scopes, outermost first, into a Style: on the built-in theme
 * with fixed colours, on a small theme written here to set rules against each other, and on
 * documents that Theme::read has to refuse. The expected values are built by one helper, so a
 * comparison covers the colour and the three font flags together.
 */
#include "face/cli/terminal/internal/theme.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "face/cli/terminal/highlight.hpp"

namespace quorvel::cli::terminal {
namespace {

Style colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, bool bold = false, bool italic = false,
             bool underline = false) {
  return Style{r, g, b, bold, italic, underline};
}

TEST(TerminalTheme, BuiltInThemeGivesTheOceanColours) {
  const Theme& theme = terminal_theme();
  EXPECT_EQ(theme.name(), "base16-ocean.dark");
  EXPECT_EQ(theme.default_style(), colour(0xc0, 0xc5, 0xce));
  struct Case {
    std::vector<std::string_view> path;
    Style style;
  };
  // The last case shows that a selector has to match whole dot-separated parts: "keywordish"
  // merely starts with "keyword" and gets the default colour.
  const std::vector<Case> cases = {
      {{"source.cpp"}, colour(0xc0, 0xc5, 0xce)},
      {{"source.cpp", "comment.line.double-slash.cpp"}, colour(0x65, 0x73, 0x7e)},
      {{"source.cpp", "keyword.control.cpp"}, colour(0xb4, 0x8e, 0xad)},
      // A longer prefix beats a shorter one at the same depth.
      {{"source.cpp", "keyword.operator.assignment.cpp"}, colour(0xc0, 0xc5, 0xce)},
      // A deeper scope beats a shallower one.
      {{"source.cpp", "string.quoted.double.cpp", "punctuation.definition.string.begin.cpp"}, colour(0xc0, 0xc5, 0xce)},
      {{"source.cpp", "string.quoted.double.cpp"}, colour(0xa3, 0xbe, 0x8c)},
      {{"text.html.markdown", "markup.bold.markdown"}, colour(0xeb, 0xcb, 0x8b, true)},
      {{"text.html.markdown", "markup.italic.markdown"}, colour(0xb4, 0x8e, 0xad, false, true)},
      {{"source.js", "entity.name.function.js"}, colour(0x8f, 0xa1, 0xb3)},
      {{"source.js", "keywordish"}, colour(0xc0, 0xc5, 0xce)},
  };
  // The failure message prints the innermost scope, so no case may have an empty path.
  for (const Case& c : cases) EXPECT_EQ(theme.style(c.path), c.style) << c.path.back();
}

TEST(TerminalTheme, SelectorsWithAncestorsExclusionsAndTies) {
  auto theme = Theme::read(R"json({"name": "t", "settings": [
    {"settings": {"foreground": "#010101"}},
    {"scope": "string", "settings": {"foreground": "#020202"}},
    {"scope": "string", "settings": {"foreground": "#030303", "fontStyle": "bold italic underline"}},
    {"scope": "meta.embedded string", "settings": {"foreground": "#040404"}},
    {"scope": "comment - comment.block", "settings": {"foreground": "#05050580"}},
    {"scope": "markup.heading, entity.name.section", "settings": {"fontStyle": ""}}
  ]})json");
  ASSERT_TRUE(theme) << theme.error();
  using Path = std::vector<std::string_view>;
  EXPECT_EQ(theme->style(Path{"s", "string.quoted"}), colour(3, 3, 3, true, true, true)) << "the later of two equal rules";
  // Colour and font style are settled separately. The rule with the ancestor is more specific and
  // gives 4, 4, 4, but sets no fontStyle, so the three flags still come from the later "string"
  // rule.
  EXPECT_EQ(theme->style(Path{"s", "meta.embedded", "string.quoted"}), colour(4, 4, 4, true, true, true));
  // The fourth pair of digits in "#05050580" is accepted and leaves no trace in the style.
  EXPECT_EQ(theme->style(Path{"s", "comment.line"}), colour(5, 5, 5));
  // The part after the minus takes this scope out of the "comment" rule, which leaves the entry
  // without a scope, 1, 1, 1.
  EXPECT_EQ(theme->style(Path{"s", "comment.block"}), colour(1, 1, 1));
  // The second name of the comma list matches. Its rule sets only an empty fontStyle, so the
  // colour falls back to the default.
  EXPECT_EQ(theme->style(Path{"s", "entity.name.section"}), colour(1, 1, 1));
}

TEST(TerminalTheme, RefusesMalformedThemes) {
  // All but the first are well-formed JSON, so their refusal comes from what they hold or lack.
  for (std::string_view bad : {
           "not json",
           R"json({"name": "t"})json",
           R"json({"settings": [{"scope": "a", "settings": {"foreground": "#12345"}}]})json",
           R"json({"settings": [{"scope": "a"}]})json",
           R"json({"settings": [{"scope": "a", "settings": {"foreground": "#123456"}}]})json",
       }) {
    auto theme = Theme::read(bad);
    ASSERT_FALSE(theme) << bad;
    EXPECT_FALSE(theme.error().empty());
  }
}

}  // namespace
}  // namespace quorvel::cli::terminal
