#include "formats/prose/glyph_guesses.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::document::prose {
namespace {

std::string marker(std::string_view inner) { return "\uFDD0" + std::string(inner) + "\uFDD1"; }

TEST(GlyphGuessSettling, SettledAgainstTheOtherSide) {
  struct Case {
    std::string text;
    std::optional<std::string> other;
    std::string settled;
  };
  const std::string ti_fl = marker("X:31|ti|fl");
  const std::string ti_fi = marker("X:31|ti|fi");
  const Case cases[] = {
      {"plain text", "other", "plain text"},
      {"cer" + ti_fi + "fied", std::nullopt, "certified"},
      {"of" + ti_fl + "ce of" + ti_fl + "ce of" + ti_fl + "ce", "office", "oftice oftice oftice"},
      {"of" + ti_fi + "ce of" + ti_fi + "ce of" + ti_fi + "ce", "the office", "office office office"},
      {"(Cer" + ti_fi + "fied),", "Certified", "(Certified),"},
      // Equal counts: the earlier guess stays.
      {"a" + marker("K:1|x|y") + " b" + marker("K:1|x|y"), "ax by", "ax bx"},
      // A key that is a prefix of another is not confused with it.
      {"s" + marker("F:3|a|b") + " t" + marker("F:31|a|b"), "sb ta", "sb ta"},
      // A marker without guesses leaves nothing; an empty guess, chosen, removes its markers.
      {"a" + marker("K:2") + "b", std::nullopt, "ab"},
      {"ab" + marker("K:4|x|") + " ab", "ab", "ab ab"},
      // A word with two glyphs: a glyph still open is judged under its first guess.
      {"o" + marker("A:1|f|p") + marker("B:2|p|f") + "ice", "office", "office"},
      {"o" + marker("A:1|p|f") + marker("B:2|p|f") + "ice", "ofpice", "ofpice"},
      // An opening mark without a closing one stays, with everything after it.
      {"a" + marker("K:1|x|y") + " \uFDD0K:1|x", "ay", "ay \uFDD0K:1|x"},
      {"a" + marker("K:1|x|y"), "", "ax"},
  };
  for (const Case& c : cases) {
    auto settled = resolve_glyph_guesses(c.text, {}, c.other ? std::optional<std::string_view>(*c.other) : std::nullopt);
    EXPECT_EQ(settled.text, c.settled) << c.text;
    EXPECT_TRUE(settled.page_offsets.empty());
  }
}

TEST(GlyphGuessSettling, PageOffsetsFollowTheirPages) {
  std::string page1 = "0123456789" + marker("ABCDEFG:31|ti|fi") + "abcdefgh";
  ASSERT_EQ(marker("ABCDEFG:31|ti|fi").size(), 22u);
  page1.resize(40, 'x');
  std::string text = page1 + std::string(55, 'y') + "z";
  auto settled = resolve_glyph_guesses(text, {0, 40, 95}, std::nullopt);
  EXPECT_EQ(settled.page_offsets, (std::vector<std::size_t>{0, 20, 75}));
  EXPECT_EQ(settled.text.substr(10, 2), "ti");
  EXPECT_EQ(settled.text.size(), text.size() - 20);
  // Offsets off the text give empty pages.
  auto off = resolve_glyph_guesses("a" + marker("K:1|x"), {0, 99}, std::nullopt);
  EXPECT_EQ(off.text, "");
  EXPECT_EQ(off.page_offsets, (std::vector<std::size_t>{0, 0}));
  auto inside = resolve_glyph_guesses("a" + marker("K:1|x") + "b", {0, 1}, std::nullopt);
  EXPECT_EQ(inside.text, "axb");
  EXPECT_EQ(inside.page_offsets, (std::vector<std::size_t>{0, 1}));
}

}  // namespace
}  // namespace quorvel::comparison::document::prose
