/*
 * Runs add_differences on small documents built in memory and checks the summaries, ids, counts
 * and passages that result. The builder keeps a format table per document and gives each line a
 * single run, so a test controls which paragraphs differ and how many characters a change covers.
 * Those two amounts decide whether a change is told once for a group or paragraph by paragraph,
 * and several texts are sized to fall on one side of that rule.
 */
#include "engines/document/formatting/differences.hpp"

#include <gtest/gtest.h>

#include "engines/document/formatting/change_selection.hpp"

namespace quorvel::comparison::document::formatting {
namespace {

// A document whose lines are texts, each run in a format of the table.
struct DocumentBuilder {
  Formatting formatting;

  // Returns the index of an equal format already in the table, or appends it, so lines with the
  // same format share one index.
  std::uint32_t format(const RunFormat& wanted) {
    for (std::size_t i = 0; i < formatting.formats.size(); ++i)
      if (formatting.formats[i] == wanted) return static_cast<std::uint32_t>(i);
    formatting.formats.push_back(wanted);
    return static_cast<std::uint32_t>(formatting.formats.size() - 1);
  }
  // A line of one format.
  DocumentBuilder& line(std::string text, const RunFormat& run = {}, ParagraphFormat paragraph = {}) {
    // Read before the text is moved away. It counts bytes while the comparison walks code points,
    // so the run fits the line only for ASCII text.
    const std::size_t length = text.size();
    formatting.lines.push_back(Line{std::move(text), {{format(run), length}}, std::move(paragraph)});
    return *this;
  }
};

RunFormat in_font(std::string_view font) {
  RunFormat f;
  f.font = SharedText(font);
  return f;
}

RunFormat bolded() {
  RunFormat f;
  f.bold = true;
  return f;
}

// Stands for two documents whose texts do not differ: no differences and zero counts.
domain::TextComparisonResult unchanged_text() { return {}; }

std::vector<std::string> summaries(const domain::TextComparisonResult& comparison) {
  std::vector<std::string> out;
  for (const auto& difference : comparison.differences) out.push_back(difference.summary);
  return out;
}

const domain::TextCompareOptions no_options{};

// The same document is both sides, so each format is compared with itself. The null callback also
// shows that cancellation is optional.
TEST(AddDifferences, IdenticalDocumentsGiveNothing) {
  DocumentBuilder left;
  left.line("Same", bolded()).line("Text");
  auto comparison = unchanged_text();
  const auto added = add_differences(comparison, left.formatting, left.formatting, no_options, nullptr);
  ASSERT_TRUE(added);
  EXPECT_TRUE(added->differences.empty());
  EXPECT_FALSE(added->note);
  EXPECT_EQ(comparison.summary, domain::ComparisonSummary{});
}

TEST(AddDifferences, ChangedTextAndIgnoredLinesGetNoFormattingDifference) {
  DocumentBuilder left;
  left.line("Kept").line("Edited").line("# hidden");
  DocumentBuilder right;
  right.line("Kept", bolded()).line("Edited", bolded()).line("# hidden", bolded());
  domain::TextComparisonResult comparison;
  domain::LineDifference edited;
  edited.left_line = 2;
  edited.right_line = 2;
  edited.summary = "Line 2 changed";
  comparison.differences.push_back(edited);
  comparison.summary.changed = 1;
  comparison.summary.total = 1;
  domain::TextCompareOptions options;
  options.ignore_rules.push_back(domain::TextIgnoreRule{"^#", domain::TextIgnoreRuleKind::Lines, true, std::nullopt});
  const auto added = add_differences(comparison, left.formatting, right.formatting, options, nullptr);
  ASSERT_TRUE(added);
  // The paragraph entry has key (1, 1) and the text difference (2, 1), so the formatting comes
  // first and the text difference moves from position 0 to 1.
  EXPECT_EQ(summaries(comparison), (std::vector<std::string>{"Paragraph 1: made bold", "Line 2 changed"}));
  EXPECT_EQ(comparison.differences[0].id, 0U);
  EXPECT_EQ(comparison.differences[1].id, 1U);
  ASSERT_EQ(added->differences.size(), 1U);
  EXPECT_EQ(added->differences[0].id, 0U);
  // The one formatting difference is added to the count of 1 set above.
  EXPECT_EQ(comparison.summary.changed, 2U);
  EXPECT_EQ(comparison.summary.total, 2U);
  EXPECT_EQ(comparison.summary.formatting, 1U);
}

TEST(AddDifferences, AWidespreadChangeIsToldOnceForItsParagraphs) {
  // Three of four paragraphs change font, covering more than half the characters.
  DocumentBuilder left;
  // The font change covers 12 of the 14 characters in three paragraphs, and 24 is not less than
  // 14, so it is grouped. Bold occurs only in "cc" and stays with paragraph 3.
  left.line("aaaa", in_font("Calibri")).line("bbbb", in_font("Calibri")).line("cc").line("dddd", in_font("Calibri"));
  DocumentBuilder right;
  right.line("aaaa", in_font("Cambria")).line("bbbb", in_font("Cambria")).line("cc", bolded()).line("dddd", in_font("Cambria"));
  auto comparison = unchanged_text();
  const auto added = add_differences(comparison, left.formatting, right.formatting, no_options, nullptr);
  ASSERT_TRUE(added);
  EXPECT_EQ(summaries(comparison),
            (std::vector<std::string>{"Across 3 paragraphs: font Calibri \u2192 Cambria", "Paragraph 3: made bold"}));
  // The group takes the lines of its first paragraph, and its only passage has no excerpt because
  // it speaks for whole paragraphs.
  EXPECT_EQ(comparison.differences[0].left_line, 1U);
  EXPECT_EQ(comparison.differences[0].location, "Across 3 paragraphs");
  EXPECT_EQ(added->differences[0].passages, (std::vector<domain::FormattedPassage>{{std::nullopt, {"font Calibri \u2192 Cambria"}}}));
  EXPECT_EQ(comparison.summary.formatting, 2U);

  // The same change in two paragraphs stays paragraph by paragraph.
  DocumentBuilder two_left;
  // Here the font covers 16 of 17 characters, so only the number of paragraphs keeps it from being
  // grouped.
  two_left.line("aaaaaaaa", in_font("Calibri")).line("bbbbbbbb", in_font("Calibri")).line("c");
  DocumentBuilder two_right;
  two_right.line("aaaaaaaa", in_font("Cambria")).line("bbbbbbbb", in_font("Cambria")).line("c");
  auto two = unchanged_text();
  ASSERT_TRUE(add_differences(two, two_left.formatting, two_right.formatting, no_options, nullptr));
  EXPECT_EQ(summaries(two), (std::vector<std::string>{"Paragraph 1: font Calibri \u2192 Cambria", "Paragraph 2: font Calibri \u2192 Cambria"}));
}

// Bold reaches ten paragraphs but only 20 of 120 characters. Twice 20 is 40, less than 120, so ten
// separate differences remain.
TEST(AddDifferences, ChangesCoveringLessThanHalfStayPerParagraph) {
  DocumentBuilder left;
  DocumentBuilder right;
  for (int i = 0; i < 10; ++i) {
    left.line("p" + std::to_string(i));
    right.line("p" + std::to_string(i), bolded());
  }
  left.line(std::string(100, 'z'));
  right.line(std::string(100, 'z'));
  auto comparison = unchanged_text();
  ASSERT_TRUE(add_differences(comparison, left.formatting, right.formatting, no_options, nullptr));
  EXPECT_EQ(comparison.differences.size(), 10U);
}

// Both changes touch pairs 0, 1 and 2, so they have the same group key and are told in one
// sentence.
TEST(AddDifferences, TwoWidespreadChangesInTheSameParagraphsShareAGroup) {
  RunFormat before = in_font("Calibri");
  RunFormat after = in_font("Cambria");
  after.bold = true;
  DocumentBuilder left;
  left.line("aaa", before).line("bbb", before).line("ccc", before);
  DocumentBuilder right;
  right.line("aaa", after).line("bbb", after).line("ccc", after);
  auto comparison = unchanged_text();
  ASSERT_TRUE(add_differences(comparison, left.formatting, right.formatting, no_options, nullptr));
  EXPECT_EQ(summaries(comparison), std::vector<std::string>{"Across 3 paragraphs: made bold and font Calibri \u2192 Cambria"});
}

TEST(AddDifferences, OrderAgainstTextDifferences) {
  DocumentBuilder left;
  DocumentBuilder right;
  for (int i = 1; i <= 6; ++i) {
    left.line("line " + std::to_string(i));
    right.line("line " + std::to_string(i), i == 5 ? bolded() : RunFormat{});
  }
  domain::TextComparisonResult comparison;
  domain::LineDifference line4;
  line4.left_line = 40;
  line4.right_line = 4;
  line4.summary = "text at 4";
  domain::LineDifference inserted;
  inserted.left_line = 41;
  inserted.right_insert_at = 5;
  inserted.summary = "removed before 5";
  domain::LineDifference nowhere;
  nowhere.left_line = 42;
  nowhere.summary = "no place";
  comparison.differences = {line4, inserted, nowhere};
  const auto added = add_differences(comparison, left.formatting, right.formatting, no_options, nullptr);
  ASSERT_TRUE(added);
  // The text keys are (4, 1), (5, 2) and the largest line with rank 3. The bold paragraph has (5,
  // 1), which falls between the first two.
  EXPECT_EQ(summaries(comparison), (std::vector<std::string>{"text at 4", "Paragraph 5: made bold", "removed before 5", "no place"}));
  EXPECT_EQ(added->differences.at(0).id, 1U);
}

TEST(AddDifferences, AtMostOneThousandWithANote) {
  DocumentBuilder left;
  DocumentBuilder right;
  // The bold lines hold 6,898 characters without spaces, and twice that is 13,796, far below the
  // total of 106,898. All 1,001 paragraphs therefore get their own entry, one more than the limit.
  for (int i = 0; i < 1'001; ++i) {
    left.line("line " + std::to_string(i));
    right.line("line " + std::to_string(i), bolded());
  }
  // A long plain line keeps the bold change from covering half the characters.
  left.line(std::string(100'000, 'z'));
  right.line(std::string(100'000, 'z'));
  auto comparison = unchanged_text();
  const auto added = add_differences(comparison, left.formatting, right.formatting, no_options, nullptr);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->note, "Showing the first 1,000 of 1,001 formatting differences");
  EXPECT_EQ(added->differences.size(), 1'000U);
  // Entries are cut from the end, so paragraph 1001 is the one left out.
  EXPECT_EQ(comparison.differences.back().summary, "Paragraph 1000: made bold");
  // The counts include the difference that is not listed.
  EXPECT_EQ(comparison.summary.changed, 1'001U);
  EXPECT_EQ(comparison.summary.formatting, 1'001U);
  for (std::size_t i = 0; i < comparison.differences.size(); ++i) ASSERT_EQ(comparison.differences[i].id, i);
}

// The callback answers true the first time it is asked, after the text diff and before any pair is
// compared.
TEST(AddDifferences, CancelLeavesTheComparisonAlone) {
  DocumentBuilder left;
  left.line("x");
  DocumentBuilder right;
  right.line("x", bolded());
  auto comparison = unchanged_text();
  const auto added = add_differences(comparison, left.formatting, right.formatting, no_options, [] { return true; });
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(), "Comparison canceled");
  EXPECT_TRUE(comparison.differences.empty());
  EXPECT_EQ(comparison.summary, domain::ComparisonSummary{});
}

// The unclosed parenthesis keeps the rule from compiling. Both sides are the same document, so the
// failure can only come from the rule.
TEST(AddDifferences, ABadRuleIsTheError) {
  DocumentBuilder left;
  left.line("x");
  domain::TextCompareOptions options;
  options.ignore_rules.push_back(domain::TextIgnoreRule{"(", domain::TextIgnoreRuleKind::Lines, true, std::nullopt});
  auto comparison = unchanged_text();
  EXPECT_FALSE(add_differences(comparison, left.formatting, left.formatting, options, nullptr));
}

}  // namespace
}  // namespace quorvel::comparison::document::formatting
