/*
 * Checks the comparison of two paragraphs with equal text in three stages: run formats become
 * change lists, lines become segments that point at such lists, and segments become the passages
 * shown. Formats, lines and segments are built by hand and the results are mostly compared as
 * rendered words, so the wording is checked together with the logic. A segment holds only a
 * position in a ChangeSets, so the one that interned its list has to be passed on to has_passages
 * and paragraph_passages.
 */
#include "engines/document/formatting/pair_comparison.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace quorvel::comparison::document::formatting {
namespace {

RunFormat plain_format() { return RunFormat{}; }
RunFormat bold_format() {
  RunFormat f;
  f.bold = true;
  return f;
}

// Joining with " | " lets one string comparison check the wording, the order and the number of
// changes; an empty list gives "".
std::string change_words(const std::vector<Change>& changes) {
  std::string joined;
  for (const std::string& phrase : describe_all(changes)) joined += (joined.empty() ? "" : " | ") + phrase;
  return joined;
}

TEST(CompareFormats, FieldsInKindOrderAndColourRules) {
  FormatPairs pairs;
  RunFormat left;
  left.font = SharedText("Calibri");
  // Sizes count half points: 24 is shown as 12 pt, and 21 further down as 10.5 pt.
  left.size = 24;
  RunFormat right = left;
  right.bold = true;
  right.italic = true;
  right.vertical = VerticalPosition::Superscript;
  right.font = SharedText("Cambria");
  right.size = 21;
  right.highlight = SharedText("FFFF00");
  EXPECT_EQ(change_words(compare_formats(left, right, pairs)),
            "made bold | made italic | made superscript | font Calibri \u2192 Cambria | font size 12 \u2192 10.5 pt | highlighted yellow");
  // A font or size known on one side only is not reported as a change.
  RunFormat no_font = left;
  no_font.font.reset();
  no_font.size.reset();
  EXPECT_TRUE(compare_formats(left, no_font, pairs).empty());

  const auto colours = [&](std::string_view a, std::string_view b) {
    RunFormat x;
    x.color = SharedText(a);
    RunFormat y;
    y.color = SharedText(b);
    return compare_formats(x, y, pairs).size();
  };
  // Lowercase "auto" equals 000000 and hex digits match in either case, but "AUTO" against 000000
  // is expected to be a change.
  EXPECT_EQ(colours("AUTO", "000000"), 1U);
  EXPECT_EQ(colours("auto", "000000"), 0U);
  EXPECT_EQ(colours("ff0000", "FF0000"), 0U);
  EXPECT_EQ(colours("auto", "FF0000"), 1U);
  EXPECT_EQ(colours("000000", "000000"), 0U);
}

TEST(ComparePair, SegmentsSkipWhiteSpaceAndParagraphChanges) {
  const std::vector<RunFormat> formats{plain_format(), bold_format()};
  FormatPairs pairs;
  ChangeSets sets;
  const Line left{"one two three", {{0, 13}}, {}};
  // Each run is a format number and a length in characters: 4 + 3 + 6 covers all 13, with "two"
  // alone in format 1. The blanks at 3 and 7 belong to no segment, which leaves 3 + 3 + 5 = 11
  // compared characters.
  const Line right{"one two three", {{0, 4}, {1, 3}, {0, 6}}, {}};
  const ComparedPair pair = compare_pair(left, right, formats, formats, pairs, sets, 4, 7);
  EXPECT_EQ(pair.left, 4U);
  EXPECT_EQ(pair.right, 7U);
  EXPECT_EQ(pair.characters, 11U);
  ASSERT_EQ(pair.segments.size(), 3U);
  EXPECT_EQ(pair.segments[0], (Segment{0, 0, 2, 3}));
  EXPECT_EQ(pair.segments[1].first, 4U);
  EXPECT_EQ(pair.segments[1].last, 6U);
  EXPECT_EQ(change_words(sets.at(pair.segments[1].set)), "made bold");
  EXPECT_EQ(pair.segments[2], (Segment{0, 8, 12, 5}));
  EXPECT_TRUE(pair.changes.empty());

  // White space does not end a segment when both neighbours carry the same list: the segment runs
  // from 0 to 2 but counts 2 characters.
  const Line same{"a b", {{0, 3}}, {}};
  const ComparedPair equal = compare_pair(same, same, formats, formats, pairs, sets, 0, 0);
  EXPECT_EQ(equal.segments, (std::vector<Segment>{{0, 0, 2, 2}}));
}

ParagraphFormat paragraph_of(std::optional<std::string_view> style, bool default_style, std::uint8_t alignment = 0,
                             std::optional<ListItem> list = std::nullopt) {
  ParagraphFormat p;
  if (style) p.style = SharedText(*style);
  p.default_style = default_style;
  p.alignment = alignment;
  p.list = std::move(list);
  return p;
}

// The text and run format are the same on both sides, so whatever comes back stems from the
// paragraph formats. Fresh pairs and sets keep the calls independent.
std::string paragraph_changes(const ParagraphFormat& p, const ParagraphFormat& q) {
  const std::vector<RunFormat> formats{plain_format()};
  FormatPairs pairs;
  ChangeSets sets;
  return change_words(compare_pair(Line{"x", {{0, 1}}, p}, Line{"x", {{0, 1}}, q}, formats, formats, pairs, sets, 0, 0).changes);
}

TEST(ComparePair, StylesAlignmentsAndLists) {
  EXPECT_EQ(paragraph_changes(paragraph_of("Normal", true), paragraph_of("Heading 1", false, 1)),
            "style Normal \u2192 Heading 1 | alignment left \u2192 centered");
  // No style change is reported when one side names no style, nor, in the next check, between two
  // default styles that merely have different names.
  EXPECT_EQ(paragraph_changes(paragraph_of("Text body", false), paragraph_of(std::nullopt, true)), "");
  EXPECT_EQ(paragraph_changes(paragraph_of("Normal", true), paragraph_of("Standard", true)), "");
  // The marker text is left out of the comparison; a different level is reported, as is a
  // paragraph becoming a list item.
  const ListItem with_marker{true, 1, SharedText("1.")};
  const ListItem without_marker{true, 1, std::nullopt};
  EXPECT_EQ(paragraph_changes(paragraph_of(std::nullopt, true, 0, with_marker), paragraph_of(std::nullopt, true, 0, without_marker)), "");
  EXPECT_EQ(paragraph_changes(paragraph_of(std::nullopt, true, 0, with_marker),
                              paragraph_of(std::nullopt, true, 0, ListItem{true, 2, std::nullopt})),
            "list level 1 \u2192 2");
  EXPECT_EQ(paragraph_changes(paragraph_of(std::nullopt, true), paragraph_of(std::nullopt, true, 0, with_marker)),
            "made a numbered list item at level 1");
}

// A pair whose segments carry the given change lists, one character each, a space between.
ComparedPair pair_with_segments(ChangeSets& sets, const std::vector<std::vector<Change>>& lists,
                                std::vector<Change> paragraph_changes = {}) {
  ComparedPair pair;
  pair.changes = std::move(paragraph_changes);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    // Segment i sits at index 2 * i, so in "a b c d" the third list belongs to "c" at index 4.
    // Equal neighbouring lists stay separate segments here, which leaves the joining to
    // paragraph_passages.
    pair.segments.push_back(Segment{sets.intern(lists[i]), 2 * i, 2 * i, 1});
    ++pair.characters;
  }
  return pair;
}

std::vector<std::string> passage_texts(const std::vector<domain::FormattedPassage>& passages) {
  std::vector<std::string> texts;
  for (const auto& passage : passages) texts.push_back(passage_text(passage));
  return texts;
}

TEST(ParagraphPassages, CommonChangesExcerptsAndTheRest) {
  const Change bold = Change::flag(Change::Kind::Bold, true);
  const Change italic = Change::flag(Change::Kind::Italic, true);
  const Line right{"a b c d e f g h", {}, {}};
  ChangeSets sets;
  const ChangeSet none;

  EXPECT_TRUE(paragraph_passages(pair_with_segments(sets, {{}}), sets, none, right).empty());
  EXPECT_FALSE(has_passages(pair_with_segments(sets, {{}}), sets, none));
  // A change carried by all segments is told once for the whole paragraph, without an excerpt.
  EXPECT_EQ(passage_texts(paragraph_passages(pair_with_segments(sets, {{bold}, {bold}}), sets, none, right)),
            std::vector<std::string>{"made bold"});
  // Bold is common to both segments and moves up to the paragraph; only italic is left for the
  // excerpt "b".
  EXPECT_EQ(passage_texts(paragraph_passages(pair_with_segments(sets, {{bold}, {bold, italic}}), sets, none, right)),
            (std::vector<std::string>{"made bold", "\"b\" made italic"}));
  // The unchanged segments on both sides keep bold from being common, so it stays with its
  // excerpt.
  EXPECT_EQ(passage_texts(paragraph_passages(pair_with_segments(sets, {{}, {bold}, {}}), sets, none, right)),
            std::vector<std::string>{"\"b\" made bold"});
  // Equal neighbours join across white space; an empty one between keeps them apart.
  EXPECT_EQ(passage_texts(paragraph_passages(pair_with_segments(sets, {{italic}, {bold}, {bold}, {}, {bold}}), sets, none, right)),
            (std::vector<std::string>{"\"a\" made italic", "\"b c\" made bold", "\"e\" made bold"}));
  // Grouped changes show nowhere.
  const ChangeSet grouped{bold};
  EXPECT_TRUE(paragraph_passages(pair_with_segments(sets, {{bold}, {bold}}), sets, grouped, right).empty());
  // Bold is grouped away, but the alignment change is not, and that alone is enough for a passage.
  EXPECT_TRUE(has_passages(pair_with_segments(sets, {{bold}}, {Change::alignment(0, 1)}), sets, grouped));

  std::vector<std::vector<Change>> seven;
  // Each list differs from its neighbour, so none of the seven stretches join and none of their
  // changes is common.
  for (std::uint32_t size = 1; size <= 7; ++size) seven.push_back({Change::size(size, size + 1)});
  const auto many = paragraph_passages(pair_with_segments(sets, seven, {Change::alignment(0, 1)}), sets, none, right);
  // The whole-paragraph passage takes one of five places: alignment, four stretches, then a line
  // for the other 7 - 4 = 3.
  ASSERT_EQ(many.size(), 6U);
  EXPECT_EQ(passage_text(many[0]), "alignment left \u2192 centered");
  EXPECT_EQ(passage_text(many[1]), "\"a\" font size 0.5 \u2192 1 pt");
  EXPECT_EQ(passage_text(many[5]), "formatting changed in 3 more passages");
  // Without a paragraph change all five places go to stretches, and the sixth is counted in the
  // singular.
  seven.resize(6);
  const auto one_more = paragraph_passages(pair_with_segments(sets, seven), sets, none, right);
  ASSERT_EQ(one_more.size(), 6U);
  EXPECT_EQ(passage_text(one_more[5]), "formatting changed in 1 more passage");
}

TEST(ParagraphPassages, ExcerptsOfSixtyCharactersAndLonger) {
  const Change bold = Change::flag(Change::Kind::Bold, true);
  ChangeSets sets;
  // The unformatted "!" at each end keeps bold from being common to the paragraph, which would
  // drop the excerpt. A result other than exactly one passage gives nullopt and so fails the
  // comparison.
  const auto excerpt = [&](const std::string& stretch) {
    // "!", the stretch made bold, "!"; segments count characters, not bytes.
    const auto characters = static_cast<std::size_t>(
        std::count_if(stretch.begin(), stretch.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    ComparedPair pair;
    pair.segments = {Segment{0, 0, 0, 1}, Segment{sets.intern({bold}), 1, characters, 1},
                     Segment{0, characters + 1, characters + 1, 1}};
    const auto passages = paragraph_passages(pair, sets, {}, Line{"!" + stretch + "!", {}, {}});
    return passages.size() == 1 ? passages[0].text : std::nullopt;
  };
  // 60 characters but 61 bytes, since "é" takes two: the limit counts characters, and exactly 60
  // are shown whole.
  const std::string sixty = std::string(59, 'x') + "\u00e9";
  EXPECT_EQ(excerpt(sixty), sixty);
  // 61 characters are cut to 59 to make room for the ellipsis. Here the 59th is a blank, which is
  // dropped before the ellipsis is added.
  EXPECT_EQ(excerpt(std::string(58, 'x') + " yz"), std::string(58, 'x') + "\u2026");
  EXPECT_EQ(excerpt(std::string(61, 'x')), std::string(59, 'x') + "\u2026");
}

}  // namespace
}  // namespace quorvel::comparison::document::formatting
