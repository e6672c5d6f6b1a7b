/*
 * Checks that the alignment a comparison keeps can stand in for lining the same texts up again.
 * One helper makes the script from scratch through two KeyedSides, the other reads it from the
 * comparison, and a randomized test demands equal scripts under a range of options. The remaining
 * tests fix when an alignment is kept at all, and when a kept one is refused because the rules,
 * the line-ending setting or the line count do not fit.
 */
#include "engines/text/kept_alignment.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engines/text/keyed_side.hpp"
#include "engines/text/line_comparison.hpp"
#include "core/text_rules/text_rules.hpp"

namespace quorvel::comparison::text {
namespace {

using domain::TextCompareOptions;

// The script the terminal diff and the patched text make when they line the texts up themselves.
EditScript lined_up_again(std::string_view left_text, std::string_view right_text, const text_rules::TextRules& rules) {
  KeyedSide left(left_text, &rules);
  KeyedSide right(right_text, &rules);
  const TextCompareOptions& o = rules.options();
  const bool blurred = o.ignore_whitespace || o.ignore_all_whitespace || o.ignore_blank_lines;
  // Strictness is settled from both sides together and passed to both make_keys calls, because
  // keys made under different settings could not be compared. Any blurring option, or a last line
  // left out on either side, turns it off.
  const bool strict = !blurred && left.last_line_kept() && right.last_line_kept();
  left.make_keys(o.normalize_line_endings, strict);
  right.make_keys(o.normalize_line_endings, strict);
  return keyed_script(left, right, &rules);
}

// The script read from the comparison's alignment; none when it kept none or it does not serve.
std::optional<EditScript> read_from_comparison(std::string_view left_text, std::string_view right_text,
                                               const TextCompareOptions& options, const text_rules::TextRules& rules) {
  // The language goes in as its own argument besides the options, matching how the rules were
  // compiled; otherwise the two could disagree about comments.
  auto compared = compare_keeping_alignment(left_text, right_text, options, options.language);
  if (!compared || !compared->alignment) return std::nullopt;
  KeyedSide left(left_text, &rules);
  KeyedSide right(right_text, &rules);
  // This can still return none, so an empty result may mean that the comparison failed, kept
  // nothing, or kept something that does not serve.
  return keyed_script_from(*compared->alignment, left, right, &rules, options.normalize_line_endings);
}

TextCompareOptions with(const std::function<void(TextCompareOptions&)>& change) {
  TextCompareOptions options;
  change(options);
  return options;
}

// Built once and returned by reference. The names appear in failure messages, which is how a
// failing random round is traced to its options.
const std::vector<std::pair<std::string, TextCompareOptions>>& option_sets() {
  static const std::vector<std::pair<std::string, TextCompareOptions>> sets = {
      {"plain", {}},
      {"endings compared", with([](TextCompareOptions& o) { o.normalize_line_endings = false; })},
      {"white space", with([](TextCompareOptions& o) { o.ignore_whitespace = true; })},
      {"all white space and case", with([](TextCompareOptions& o) {
         o.ignore_all_whitespace = true;
         o.ignore_case = true;
       })},
      {"blank lines", with([](TextCompareOptions& o) { o.ignore_blank_lines = true; })},
      {"trimmed", with([](TextCompareOptions& o) { o.trim_whitespace = true; })},
      {"tolerance", with([](TextCompareOptions& o) { o.number_tolerance = "0.05"; })},
      {"sync point", with([](TextCompareOptions& o) { o.sync_points = {{2, 3}}; })},
      {"text rule", with([](TextCompareOptions& o) {
         o.ignore_rules = {{"[0-9]+", domain::TextIgnoreRuleKind::Text, true, std::nullopt}};
       })},
      {"comments", with([](TextCompareOptions& o) {
         o.ignore_comments = true;
         o.language = "python";
       })},
  };
  return sets;
}

// Texts of a few short lines, many alike, ending in a line break of one of the three kinds.
std::string random_text(std::mt19937& random) {
  // The lines are chosen to collide under some option sets only: "b", "b " and " B" differ in
  // white space and case, 1.00 and 1.02 lie within the tolerance of 0.05, and "a  # note" differs
  // from "a" by a Python comment.
  static const char* const lines[] = {"a", "b", "b ", " B", "x = 1.00", "x = 1.02", "", "# note", "a  # note", "c"};
  // The line feed is listed twice, so it is drawn about half the time.
  static const char* const endings[] = {"\n", "\n", "\r\n", "\r"};
  std::string text;
  // Gives 0 to 11 lines, so empty texts occur as well.
  const std::size_t count = random() % 12;
  for (std::size_t i = 0; i < count; ++i) {
    text += lines[random() % std::size(lines)];
    // Each line gets a break, the last included, because a compared last line without one would
    // keep no alignment and leave nothing to check.
    text += endings[random() % std::size(endings)];
  }
  return text;
}

TEST(KeptAlignment, ReadsAsTheSameScriptAsLiningUpAgain) {
  // The fixed seed and the plain remainders, used instead of library distributions, give the same
  // texts on each run, so a failure can be repeated.
  std::mt19937 random(48);
  std::size_t read = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string left = random_text(random);
    const std::string right = random_text(random);
    for (const auto& [name, options] : option_sets()) {
      auto rules = text_rules::TextRules::compile(options, options.language);
      ASSERT_TRUE(rules) << name;
      const auto kept = read_from_comparison(left, right, options, *rules);
      // Having no alignment is allowed and skipped here; the count after the loops keeps the test
      // from passing on skips alone.
      if (!kept) continue;
      ++read;
      EXPECT_EQ(*kept, lined_up_again(left, right, *rules)) << name << "\n" << left << "--\n" << right;
    }
  }
  // Byte-equal texts and sync points past a text keep none; nearly all others do.
  EXPECT_GT(read, 2000u);
}

TEST(KeptAlignment, KeptOnlyWhereTheOutputsKeyLinesAlike) {
  const TextCompareOptions plain;
  const auto alignment = [](std::string_view left, std::string_view right, const TextCompareOptions& options,
                            ReplacedBytes replaced = {}) {
    auto compared = compare_keeping_alignment(left, right, options, std::nullopt, replaced);
    // Reports a failed comparison as such, so that it is not mistaken for one that merely kept no
    // alignment.
    EXPECT_TRUE(compared);
    return compared && compared->alignment.has_value();
  };
  EXPECT_TRUE(alignment("a\nb\n", "a\nc\n", plain));
  // A last line without a break is compared with an ending the comparison lends it.
  EXPECT_FALSE(alignment("a\nb", "a\nc\n", plain));
  EXPECT_FALSE(alignment("a\nb\n", "a\nc", plain));
  // Byte-equal texts are not lined up at all.
  EXPECT_FALSE(alignment("a\n", "a\n", plain));
  // Without line order there is no in-order matching for a script to record.
  EXPECT_FALSE(alignment("a\nb\n", "b\na\n", with([](TextCompareOptions& o) { o.ignore_line_order = true; })));
  // The three bytes in the left text are U+FFFD in UTF-8, and the stretch marks them as a
  // replacement. The span only views this local, which therefore has to outlive the call.
  const encodings::ReplacedStretch stretch{0, {1, 2}};
  EXPECT_FALSE(alignment("\xEF\xBF\xBD\n", "b\n", plain, {std::span(&stretch, 1), {}}));
  // A last line the rules leave out does not matter.
  EXPECT_TRUE(alignment("a\n  ", "b\n", with([](TextCompareOptions& o) { o.ignore_blank_lines = true; })));
}

TEST(KeptAlignment, OtherRulesOrLinesAreNotServed) {
  const TextCompareOptions plain;
  auto compared = compare_keeping_alignment("a\nB\n", "a\nb\n", plain);
  ASSERT_TRUE(compared && compared->alignment);
  // Under these rules "B" and "b" are equal, while the kept script holds them as different, so
  // reading it would give a wrong result.
  const TextCompareOptions caseless = with([](TextCompareOptions& o) { o.ignore_case = true; });
  auto other_rules = text_rules::TextRules::compile(caseless, std::nullopt);
  KeyedSide left("a\nB\n", &*other_rules);
  KeyedSide right("a\nb\n", &*other_rules);
  EXPECT_FALSE(keyed_script_from(*compared->alignment, left, right, &*other_rules, true));
  auto same_rules = text_rules::TextRules::compile(plain, std::nullopt);
  // Having no rules at all is refused too, even though the comparison ran with default options.
  EXPECT_FALSE(keyed_script_from(*compared->alignment, left, right, nullptr, true));
  // The options match this time, but the line-ending argument contradicts the setting the lines
  // were compared under.
  EXPECT_FALSE(keyed_script_from(*compared->alignment, left, right, &*same_rules, false));
  // Three lines against the two that were compared: the script's positions would not cover this
  // text.
  KeyedSide longer("a\nB\nc\n", &*same_rules);
  KeyedSide same_right("a\nb\n", &*same_rules);
  EXPECT_FALSE(keyed_script_from(*compared->alignment, longer, same_right, &*same_rules, true));
  KeyedSide same_left("a\nB\n", &*same_rules);
  // The counterpart to the refusals: with the same options, line-ending setting and line counts,
  // the same alignment is served.
  EXPECT_TRUE(keyed_script_from(*compared->alignment, same_left, same_right, &*same_rules, true));
}

}  // namespace
}  // namespace quorvel::comparison::text
