/*
 * Checks `transform` in two ways: against a table of hand-written lines with their normal forms,
 * and against a plainer route that splits generated lines into words, joins them and lowers the
 * whole. Both build their options from `Switches` through `options_of`. The last tests call the
 * character tables directly, since the punctuation and typography steps of `transform` rest on
 * them.
 */
#include "engines/text/normalisation.hpp"

#include <gtest/gtest.h>

#include "engines/text/character_tables.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::text {
namespace {

using domain::TextCompareOptions;

// Every switch is off by default, so a case names just those it turns on. Designated initialisers
// must follow the order of the fields here.
struct Switches {
  bool typography = false;
  bool punctuation = false;
  bool trim = false;
  bool all_whitespace = false;
  bool whitespace = false;
  bool ignore_case = false;
};

// A switch added to `Switches` has to be copied here too, or its cases would run with the option's
// default.
TextCompareOptions options_of(const Switches& s) {
  TextCompareOptions options;
  options.ignore_typography = s.typography;
  options.ignore_punctuation = s.punctuation;
  options.trim_whitespace = s.trim;
  options.ignore_all_whitespace = s.all_whitespace;
  options.ignore_whitespace = s.whitespace;
  options.ignore_case = s.ignore_case;
  return options;
}

struct NormalCase {
  Switches switches;
  std::string line;
  std::string normal;
};

class Normalising : public ::testing::TestWithParam<NormalCase> {};

TEST_P(Normalising, RewritesTheLine) {
  const NormalCase& c = GetParam();
  EXPECT_EQ(transform(c.line, options_of(c.switches)), c.normal) << c.line;
}

constexpr Switches punctuation{.punctuation = true};
constexpr Switches typography_and_punctuation{.typography = true, .punctuation = true};

// The spacing cases turn on where the spaces stand. In "a.  b" the first space after the removed
// mark is written and the second dropped, giving "a b"; in "a .  b" a space already ends the
// output, so the next one is dropped and the last kept, giving two. In "--5" the first hyphen goes
// because no digit follows it, while the second stays as a sign. The en dash before 5 survives
// because typography has made it a hyphen before punctuation is judged.
INSTANTIATE_TEST_SUITE_P(
    Switches, Normalising,
    ::testing::Values(
        NormalCase{{}, "  Mixed\tCASE, \u201Cquoted\u201D \u2014 text.  ",
                   "  Mixed\tCASE, \u201Cquoted\u201D \u2014 text.  "},
        NormalCase{punctuation, "Hello, world!", "Hello world"},
        NormalCase{punctuation, "(-5)", "-5"},
        NormalCase{punctuation, "x - 1", "x 1"},
        NormalCase{punctuation, "1.5e-3", "1.5e3"},
        NormalCase{punctuation, "$5 + 3%", "$5 + 3%"},
        NormalCase{punctuation, "--5", "-5"},
        NormalCase{punctuation, "3.14 and 1,000", "3.14 and 1,000"},
        NormalCase{punctuation, "a . b", "a b"},
        NormalCase{punctuation, "a. b", "a b"},
        NormalCase{punctuation, ". a", "a"},
        NormalCase{punctuation, "a .", "a"},
        NormalCase{punctuation, "a.  b", "a b"},
        NormalCase{punctuation, "a .  b", "a  b"},
        NormalCase{punctuation, "  !?  ", "   "},
        NormalCase{punctuation, "\u0663,\u0664", "\u0663,\u0664"},
        NormalCase{punctuation, "\u300Cx\u300D\uFF01", "x"},
        NormalCase{typography_and_punctuation, "\u2013" "5", "-5"},
        NormalCase{typography_and_punctuation, "\u201Cok\u201D", "ok"},
        NormalCase{{.typography = true}, "\u2018a\u2019 \u201Cb\u201D \u2014 c\u2026\u00A0d\u2212" "1\u2033",
                   "'a' \"b\" - c... d-1\""},
        NormalCase{{.trim = true}, " \t a  b \u3000", "a  b"},
        NormalCase{{.whitespace = true}, "  a \t b  ", "a b"},
        NormalCase{{.whitespace = true}, "a b", "a b"},
        NormalCase{{.whitespace = true}, "ab", "ab"},
        NormalCase{{.all_whitespace = true}, " a b\u2003c ", "abc"},
        NormalCase{{.all_whitespace = true, .whitespace = true}, " a  b ", "ab"},
        NormalCase{{.ignore_case = true}, "\u0130", "i\u0307"},
        NormalCase{{.ignore_case = true}, "\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2"},
        NormalCase{{.ignore_case = true}, "Stra\u00DF" "e STRASSE", "stra\u00DF" "e strasse"},
        NormalCase{{.typography = true, .whitespace = true, .ignore_case = true}, "A\u00A0\u00A0B", "a b"},
        NormalCase{{.whitespace = true, .ignore_case = true}, "  \u00C9COLE \t \u03A3\u0391\u03A3  ",
                   "\u00E9cole \u03C3\u03B1\u03C2"},
        NormalCase{{.all_whitespace = true, .ignore_case = true}, " A b\u00C9 ", "ab\u00E9"}));

// Whitespace and case are rewritten byte by byte while a line stays ASCII and by the full mapping
// once it does not; on any line the result is that of splitting into words at Unicode whitespace,
// joining them and lowering the whole with the full mapping.
TEST(Normalising, FastPathsAgreeWithTheFullMapping) {
  // The first twelve pieces are ASCII, and the choice of 12 below relies on that order. The last
  // two are not valid UTF-8 by themselves, so stray bytes have to come through both routes alike.
  const std::vector<std::string> pieces{
      "Word", "MiXeD", "x", "42", "a_b", "{}", " ", "  ", "\t", "\r", "\v", "\f", "\u00A0", "\u3000", "\u2003",
      "\u0085", "\u00C9COLE", "\u03A3", "\u039F\u03A3", "\u0130", "I\u0307", "\uFF21\uFF22", "\uFF10\uFF19",
      "\u0663", "Stra\u00DFe", "\xFF", "\xC3"};
  // The fixed seed gives the same lines on every run. The shift keeps the high bits, as the low
  // bits of such a generator repeat after short periods.
  std::uint64_t state = 2024;
  const auto next = [&state] { return (state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
  std::vector<std::string> lines{"", " ", "ABC", "  A  B  ", "\u03A3 \u03A3", "A\u03A3 B", "\u0130I"};
  for (int i = 0; i < 300; ++i) {
    std::string line;
    // Half the lines are ASCII throughout; the others may turn non-ASCII anywhere.
    const std::size_t choices = i % 2 == 0 ? 12 : pieces.size();
    for (std::size_t k = next() % 12; k > 0; --k) line += pieces[next() % choices];
    lines.push_back(line);
  }
  for (const std::string& line : lines) {
    const std::vector<std::string_view> words = encodings::words(line);
    std::string spaced;
    std::string joined;
    for (const std::string_view word : words) {
      if (!spaced.empty()) spaced += ' ';
      spaced += word;
      joined += word;
    }
    EXPECT_EQ(transform(line, options_of({.whitespace = true})), spaced) << line;
    EXPECT_EQ(transform(line, options_of({.all_whitespace = true})), joined) << line;
    EXPECT_EQ(transform(line, options_of({.whitespace = true, .ignore_case = true})),
              encodings::unicode_lowercase(spaced))
        << line;
    EXPECT_EQ(transform(line, options_of({.all_whitespace = true, .ignore_case = true})),
              encodings::unicode_lowercase(joined))
        << line;
    // Without a whitespace switch, ASCII is lowered in place up to the first byte beyond it; then
    // the whole line goes through the full mapping, which needs the letters before a sigma.
    EXPECT_EQ(transform(line, options_of({.ignore_case = true})), encodings::unicode_lowercase(line)) << line;
  }
}

TEST(CharacterTables, PunctuationIsAFixedList) {
  // The total catches a mark added or lost anywhere in the range, beyond the samples below.
  std::size_t count = 0;
  for (char32_t c = 0; c <= 0xFFFF; ++c) count += is_punctuation(c) ? 1 : 0;
  EXPECT_EQ(count, 236u);
  for (char32_t c : std::u32string_view(U"$%+<=>^|~`\u2030\u2031\u2044\u2052")) EXPECT_FALSE(is_punctuation(c));
  for (char32_t c : std::u32string_view(U"!\"#&'()*,-./:;?@[\\]_{}\u00BF\u2026\u30FB\uFF65"))
    EXPECT_TRUE(is_punctuation(c));
}

TEST(CharacterTables, NumberPunctuation) {
  EXPECT_TRUE(number_punctuation(U'3', U'.', U'1'));
  EXPECT_TRUE(number_punctuation(U'1', U',', U'0'));
  // With nothing before it a point is not part of a number, so ".5" becomes "5", while the hyphen
  // of "-5" stays.
  EXPECT_FALSE(number_punctuation(std::nullopt, U'.', U'5'));
  EXPECT_TRUE(number_punctuation(std::nullopt, U'-', U'5'));
  EXPECT_TRUE(number_punctuation(U'(', U'-', U'5'));
  EXPECT_FALSE(number_punctuation(U'a', U'-', U'5'));
  EXPECT_FALSE(number_punctuation(U'3', U'-', U'5'));
  EXPECT_FALSE(number_punctuation(U' ', U'-', U' '));
  EXPECT_FALSE(number_punctuation(U'1', U'/', U'2'));
  EXPECT_TRUE(number_punctuation(U'\u00BD', U'.', U'\u0663'));  // No and Nd count as numeric
}

TEST(CharacterTables, TypographyLeavesPlainTextAlone) {
  // No value means nothing was replaced, which lets `transform_into` go on with its view of the
  // line instead of a new string.
  EXPECT_EQ(without_typography("plain \"text\" - ok \u00E9"), std::nullopt);
  EXPECT_EQ(without_typography("\u201Cx\u201D \u2014 y\u2026"), "\"x\" - y...");
  EXPECT_EQ(without_typography("\u2007\u202F\u2010\u2011\u2012\u2015\u201A\u201B\u201E\u201F\u2032"),
            "  ----''\"\"'");
}

}  // namespace
}  // namespace quorvel::comparison::text
