/*
 * Pins the bytes of patched_text, the left text with the counted changes of the right text taken
 * over. A table of cases compares its result with an expected text. A second table checks
 * patched_text_is_right and, where it answers true, compares the full computation with the right
 * text, so the shortcut and the long way stay in step. The last test hands the result to
 * unified_hunks, the way a patch is built.
 */
#include "face/patch_writers/patched_text.hpp"

#include <gtest/gtest.h>

#include "face/patch_writers/unified_hunks.hpp"

namespace quorvel::patch::generate {
namespace {

// Takes a plain function pointer, to which a lambda without captures converts, so a case inside a
// braced list can change one option in place and leave the rest at their defaults.
domain::TextCompareOptions with(void (*set)(domain::TextCompareOptions&)) {
  domain::TextCompareOptions options;
  set(options);
  return options;
}

// The name ends up in the test's name through the generator at the end of the suite, and
// GoogleTest demands that such names be unique within it.
struct PatchedCase {
  const char* name;
  std::string left;
  std::string right;
  domain::TextCompareOptions options;
  std::string patched;
};

// Parameterized tests run under the suite name Cases/PatchedText, so the plain tests below can use
// PatchedText without a clash.
class PatchedText : public testing::TestWithParam<PatchedCase> {};

TEST_P(PatchedText, KeepsOnlyTheCountedChanges) {
  const PatchedCase& c = GetParam();
  EXPECT_EQ(patched_text(c.left, c.right, c.options, std::nullopt), c.patched);
}

// A case shows which side wins for each difference. With white space ignored, "a  b" keeps its two
// spaces while "C" is counted and replaces "c". With endings normalized, the taken line "X\n" gets
// the left text's "\r\n"; with endings compared it keeps its own "\n". In the last case the order
// is ignored and no line is new, yet the final break goes because the right text has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchedText,
    testing::Values(
        PatchedCase{"equal", "a\nb\n", "a\nb\n", {}, "a\nb\n"},
        PatchedCase{"plain_change", "a\nb\nc\n", "a\nB\nc\nd", {}, "a\nB\nc\nd"},
        PatchedCase{"both_empty", "", "", {}, ""},
        PatchedCase{"white_space_ignored_keeps_left", "a  b\nc\n", "a b\nC\n",
                    with([](domain::TextCompareOptions& o) { o.ignore_whitespace = true; }), "a  b\nC\n"},
        PatchedCase{"normalized_endings_take_the_dominant", "a\r\nb\r\n", "a\nX\n",
                    with([](domain::TextCompareOptions& o) { o.normalize_line_endings = true; }), "a\r\nX\r\n"},
        PatchedCase{"compared_endings_keep_their_own", "a\r\nb\r\n", "a\r\nX\n",
                    with([](domain::TextCompareOptions& o) { o.normalize_line_endings = false; }), "a\r\nX\n"},
        // The mark is not compared, but a text that takes over changes ends as the right text
        // begins, so that the patch rebuilds the right file; one that takes over none keeps the left's.
        PatchedCase{"left_byte_order_mark_kept_without_changes", "\xEF\xBB\xBF"
                                                                "a\nb\n",
                    "a\nb\n", {}, "\xEF\xBB\xBF"
                                   "a\nb\n"},
        PatchedCase{"left_byte_order_mark_dropped_with_a_change", "\xEF\xBB\xBF"
                                                                 "a\nb\n",
                    "a\nc\n", {}, "a\nc\n"},
        PatchedCase{"right_byte_order_mark_taken_with_a_change", "a\nb\n",
                    "\xEF\xBB\xBF"
                    "a\nc\n",
                    {}, "\xEF\xBB\xBF"
                        "a\nc\n"},
        // A lone carriage return inside a taken-over line stays one: made the dominant line feed,
        // it would split the line in two.
        PatchedCase{"lone_carriage_return_kept_in_a_taken_line", "x\ny\n", "x\na\rb\n", {}, "x\na\rb\n"},
        PatchedCase{"blank_lines_ignored_keep_the_left_ones", "a\n\nb\n", "a\nb\n\n\nc\n",
                    with([](domain::TextCompareOptions& o) { o.ignore_blank_lines = true; }), "a\n\nb\nc\n"},
        PatchedCase{"reordered_lines_keep_the_left_order", "a\nb\nc\n", "c\nb\na\nd\n",
                    with([](domain::TextCompareOptions& o) { o.ignore_line_order = true; }), "a\nb\nc\nd\n"},
        PatchedCase{"reordered_lines_end_as_the_right_text", "a\nb\n", "b\na",
                    with([](domain::TextCompareOptions& o) { o.ignore_line_order = true; }), "a\nb"}),
    [](const testing::TestParamInfo<PatchedCase>& info) { return std::string(info.param.name); });

// Where the right text is taken as it is, it must be what the patched text would be.
TEST(PatchedText, IsTheRightTextOnlyWhereThePatchedTextIsIt) {
  struct Pair {
    std::string left;
    std::string right;
    domain::TextCompareOptions options;
    bool is_right;
  };
  // Shared by the pairs in which a difference of line endings counts as a change.
  const auto endings_kept = with([](domain::TextCompareOptions& o) { o.normalize_line_endings = false; });
  const std::string mark = "\xEF\xBB\xBF";
  // Among the false pairs, a byte order mark on one side alone is enough: "a" equals "a", nothing
  // is taken over, and the left text's mark or lack of one stays.
  const std::vector<Pair> pairs = {
      {"a\nb\n", "a\nc\nd", {}, true},
      {"a\nb", "a\nb\n", {}, true},
      {"a\nb\n", "a\nb", endings_kept, true},
      {"", "x", {}, true},
      {"x\n", "", {}, true},
      {mark + "a\n", mark + "b\n", {}, true},
      {"a\n\n\nb", "\n\nb\na\n", {}, true},
      {mark + "a\n", "a\n", {}, false},
      {"a\n", mark + "a\n", {}, false},
      {"a\r\nb\r\n", "a\nX\n", {}, false},
      {"a\nb\n", "a\rb\r", endings_kept, false},
      {"a b\n", "a  b\n", with([](domain::TextCompareOptions& o) { o.ignore_whitespace = true; }), false},
      {"a\n", "A\n", with([](domain::TextCompareOptions& o) { o.ignore_case = true; }), false},
      {"a\nb\n", "b\na\n", with([](domain::TextCompareOptions& o) { o.ignore_line_order = true; }), false},
  };
  for (const Pair& pair : pairs) {
    EXPECT_EQ(patched_text_is_right(pair.left, pair.right, pair.options), pair.is_right) << pair.left << "|" << pair.right;
    // A false answer is not compared further, since it merely sends the caller to patched_text. A
    // true answer lets the caller use the right text unread, so it must match byte for byte.
    if (pair.is_right) {
      EXPECT_EQ(patched_text(pair.left, pair.right, pair.options, std::nullopt), pair.right);
    }
  }
}

TEST(PatchedText, APatchOfTheLeftTextCarriesOnlyCountedChanges) {
  domain::TextCompareOptions options;
  options.ignore_whitespace = true;
  const std::string left = "one  two\nthree\n";
  // The spacing in the first line is not counted, so this gives "one  two\nfour\n", with the left
  // text's two spaces.
  const std::string patched = patched_text(left, "one two\nfour\n", options, std::nullopt);
  // The context line has to carry the left text's spacing, or the patch would not match the file
  // it is applied to.
  EXPECT_EQ(unified_hunks(left, patched, 3), "@@ -1,2 +1,2 @@\n one  two\n-three\n+four\n");
}

}  // namespace
}  // namespace quorvel::patch::generate
