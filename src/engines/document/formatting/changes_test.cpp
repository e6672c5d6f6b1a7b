/*
 * Fixes the wording, sort order and hashing of formatting changes, and the line difference built
 * from them. Changes are made through the factories and read back as phrases, so a case covers
 * both the stored fields and the words chosen for them. The later tests pass ready-made phrases to
 * passage_text and formatting_difference, which keeps the joining rules apart from the wording of
 * each kind.
 */
#include "engines/document/formatting/changes.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::document::formatting {
namespace {

using Kind = Change::Kind;

// Phrases are joined with a bar so that one string shows both their number and their order; a
// change without phrases gives an empty string.
std::string phrases(const Change& change) {
  std::string joined;
  for (const std::string& phrase : change.describe()) joined += (joined.empty() ? "" : " | ") + phrase;
  return joined;
}

TEST(ChangeDescribe, EveryKind) {
  // This item and the next differ in nothing but their number text, which isolates the numbering
  // phrase.
  const ListItem numbered1{true, 1, SharedText("1.")};
  const ListItem numbered1b{true, 1, SharedText("a)")};
  const ListItem bulleted2{false, 2, std::nullopt};
  const ListItem bulleted1{false, 1, std::nullopt};
  struct Case {
    Change change;
    std::string_view expected;
  };
  // Some rows pin down edges: size 0 prints as "0" without a fraction, "AUTO" is not taken for
  // automatic, two equal list items give no phrase, and a changed number goes unmentioned when the
  // level changes too. A highlight with a known colour is named, as FFFF00 is yellow, while 123456
  // keeps its digits.
  const Case cases[] = {
      {Change::style(SharedText("Normal"), SharedText("Heading 1")), "style Normal \u2192 Heading 1"},
      {Change::alignment(0, 1), "alignment left \u2192 centered"},
      {Change::alignment(2, 3), "alignment right \u2192 justified"},
      {Change::flag(Kind::Bold, true), "made bold"},
      {Change::flag(Kind::Bold, false), "no longer bold"},
      {Change::flag(Kind::Italic, true), "made italic"},
      {Change::flag(Kind::Italic, false), "no longer italic"},
      {Change::flag(Kind::Underline, true), "underlined"},
      {Change::flag(Kind::Underline, false), "no longer underlined"},
      {Change::flag(Kind::Strike, true), "struck through"},
      {Change::flag(Kind::Strike, false), "no longer struck through"},
      {Change::vertical(VerticalPosition::Superscript, VerticalPosition::Baseline), "no longer superscript"},
      {Change::vertical(VerticalPosition::Subscript, VerticalPosition::Baseline), "no longer subscript"},
      {Change::vertical(VerticalPosition::Baseline, VerticalPosition::Subscript), "made subscript"},
      {Change::vertical(VerticalPosition::Subscript, VerticalPosition::Superscript), "made superscript"},
      {Change::font_name(SharedText("Calibri"), SharedText("Cambria")), "font Calibri \u2192 Cambria"},
      {Change::size(21, 24), "font size 10.5 \u2192 12 pt"},
      {Change::size(1, 0), "font size 0.5 \u2192 0 pt"},
      {Change::color(SharedText("auto"), SharedText("FF0000")), "color automatic \u2192 #FF0000"},
      {Change::color(SharedText("ff0000"), SharedText("AUTO")), "color #ff0000 \u2192 #AUTO"},
      {Change::highlight(std::nullopt, SharedText("FFFF00")), "highlighted yellow"},
      {Change::highlight(SharedText("FFFF00"), SharedText("123456")), "highlight changed to #123456"},
      {Change::highlight(SharedText("000080"), std::nullopt), "no longer highlighted"},
      {Change::list(std::nullopt, bulleted2), "made a bulleted list item at level 2"},
      {Change::list(numbered1, std::nullopt), "no longer a list item"},
      {Change::list(numbered1, bulleted2), "numbered list \u2192 bulleted list | list level 1 \u2192 2"},
      {Change::list(numbered1, numbered1b), "numbering 1. \u2192 a)"},
      {Change::list(bulleted1, bulleted1), ""},
      {Change::list(numbered1, ListItem{true, 2, SharedText("a)")}), "list level 1 \u2192 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(phrases(c.change), c.expected);
}

TEST(ChangeDescribe, LongValuesShowTheirBeginning) {
  const std::string long_name(200, 'n');
  // The limit of 160 includes the ellipsis, which leaves 159 letters of the name.
  const std::string shown = std::string(159, 'n') + "\u2026";
  EXPECT_EQ(phrases(Change::font_name(SharedText(long_name), SharedText("B"))), "font " + shown + " \u2192 B");
  // The text has 158 + 2 + 4 = 164 characters. The cut at 159 leaves one space at the end, which
  // is trimmed, so the ellipsis follows the last x directly.
  const std::string spaced = std::string(158, 'x') + "  tail";
  EXPECT_EQ(phrases(Change::style(SharedText("A"), SharedText(spaced))), "style A \u2192 " + std::string(158, 'x') + "\u2026");
  // A value of exactly 160 characters is not cut; shortening begins at 161.
  const std::string exact(160, 'e');
  EXPECT_EQ(phrases(Change::style(SharedText(exact), SharedText("B"))), "style " + exact + " \u2192 B");
}

TEST(ChangeOrder, KindsThenFields) {
  // The input is out of order on purpose, and several kinds appear twice so that the field
  // comparison has to settle their order.
  std::vector<Change> changes{Change::font_name(SharedText("B"), SharedText("A")), Change::flag(Kind::Bold, true),
                              Change::list(ListItem{true, 1, std::nullopt}, std::nullopt),
                              Change::list(std::nullopt, ListItem{false, 1, std::nullopt}),
                              Change::font_name(SharedText("A"), SharedText("Z")), Change::flag(Kind::Bold, false),
                              Change::style(SharedText("x"), SharedText("y")),
                              Change::highlight(SharedText("A"), std::nullopt), Change::highlight(std::nullopt, SharedText("B")),
                              Change::vertical(VerticalPosition::Superscript, VerticalPosition::Baseline),
                              Change::vertical(VerticalPosition::Baseline, VerticalPosition::Subscript)};
  // Sorting uses the defaulted comparison, which goes through the fields as declared: kind, texts,
  // numbers, then list items.
  std::sort(changes.begin(), changes.end());
  std::vector<std::string> order;
  for (const Change& change : changes) order.push_back(phrases(change));
  // An empty optional sorts before a filled one, so the change without an old list item precedes
  // the one that has it, and the same holds for highlights. For bold, new value 0 comes before 1.
  // The two font changes are settled by the old name, so A → Z precedes B → A although its new
  // name is later.
  EXPECT_EQ(order, (std::vector<std::string>{"style x \u2192 y", "made a bulleted list item at level 1", "no longer a list item",
                                             "no longer bold", "made bold", "made subscript", "no longer superscript",
                                             "font A \u2192 Z", "font B \u2192 A", "highlighted #B", "no longer highlighted"}));
  // The two changes are built separately, so this checks that the hash depends on the values and
  // not on the particular object.
  EXPECT_EQ(ChangeHash{}(Change::flag(Kind::Bold, true)), ChangeHash{}(Change::flag(Kind::Bold, true)));
  // Both store the same new number, 1, so the kind alone has to tell them apart.
  EXPECT_NE(Change::flag(Kind::Bold, true), Change::flag(Kind::Italic, true));
}

TEST(PassageText, JoinsAndQuotes) {
  using domain::FormattedPassage;
  EXPECT_EQ(passage_text(FormattedPassage{std::nullopt, {"a"}}), "a");
  EXPECT_EQ(passage_text(FormattedPassage{std::nullopt, {"a", "b"}}), "a and b");
  EXPECT_EQ(passage_text(FormattedPassage{std::nullopt, {"a", "b", "c"}}), "a, b, and c");
  EXPECT_EQ(passage_text(FormattedPassage{std::nullopt, {"a", "b", "c", "d"}}), "a, b, c, and d");
  EXPECT_EQ(passage_text(FormattedPassage{"world", {"made bold"}}), "\"world\" made bold");
  // Without changes the excerpt keeps its trailing space, and without either part the result is
  // empty.
  EXPECT_EQ(passage_text(FormattedPassage{"x", {}}), "\"x\" ");
  EXPECT_EQ(passage_text(FormattedPassage{std::nullopt, {}}), "");
}

TEST(FormattingDifferenceLine, PreviewsSummaryAndLocation) {
  std::string accented;
  // Each character takes two bytes in UTF-8, so the line has 170 characters in 340 bytes and shows
  // whether a cut counts characters or bytes.
  for (int i = 0; i < 170; ++i) accented += "\xC3\xA9";
  const std::vector<Line> left{Line{"first", {}, {}}, Line{accented, {}, {}}};
  const std::vector<Line> right{Line{accented, {}, {}}};
  const std::vector<domain::FormattedPassage> passages{{std::nullopt, {"made bold"}}, {"word", {"made italic", "underlined"}}};
  const domain::LineDifference difference = formatting_difference(1, 0, left, right, "Paragraph 1", passages);
  EXPECT_EQ(difference.change_type, domain::LineChangeType::Changed);
  EXPECT_EQ(difference.left_line, 2U);
  EXPECT_EQ(difference.right_line, 1U);
  EXPECT_FALSE(difference.left_insert_at);
  EXPECT_FALSE(difference.right_insert_at);
  // 160 characters of two bytes each make 320; a cut by bytes would give 160.
  EXPECT_EQ(difference.left_preview->size(), 320U);
  // Passages are separated by a semicolon, while "and" joins the changes inside one passage. The
  // passage without an excerpt shows its phrase unquoted.
  EXPECT_EQ(difference.summary, "Paragraph 1: made bold; \"word\" made italic and underlined");
  EXPECT_EQ(difference.location, "Paragraph 1");
  EXPECT_FALSE(difference.inline_changes);
  EXPECT_FALSE(difference.end_of_file);
  // A line shorter than the limit is previewed whole and without an ellipsis.
  EXPECT_EQ(formatting_difference(0, 0, left, right, "Across 3 paragraphs", passages).left_preview, "first");
}

}  // namespace
}  // namespace quorvel::comparison::document::formatting
