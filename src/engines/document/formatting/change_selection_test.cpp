/*
 * Checks that differences are listed as JSON with text or formatting marks, that one kind can be
 * kept while the summary counts follow, and that the notes and option words are matched exactly.
 * Most list cases start from the same three line differences, of which the middle one, id 1, owns
 * the single formatting record. The filter runs once over the JSON list and once over the records
 * behind it, and both ways must end in the same JSON and the same counts.
 */
#include "engines/document/formatting/change_selection.hpp"

#include <gtest/gtest.h>

#include "base/value/json_writer.hpp"

namespace quorvel::comparison::document::formatting {
namespace {

domain::LineDifference difference_line(std::uint64_t id, std::string summary) {
  domain::LineDifference difference;
  difference.id = id;
  difference.right_line = id + 1;
  difference.summary = std::move(summary);
  return difference;
}

std::vector<domain::LineDifference> three_lines() {
  return {difference_line(0, "text"), difference_line(1, "formatted"), difference_line(2, "more text")};
}

// The leading 1 is the id that ties this record to the "formatted" line. Its first passage has no
// excerpt, so its JSON object has no "text" key.
const std::vector<domain::FormattingDifference> one_formatting{
    {1, {{std::nullopt, {"made bold"}}, {"word", {"made italic"}}}}};

TEST(ListedDifferences, MarksEachDifferenceWhenFormattingWasCompared) {
  const auto lines = three_lines();
  const value::Value listed = listed_differences(lines, true, one_formatting);
  // The whole string is compared, so key order, explicit nulls and the place of "formatting" after
  // "documentChange" are all fixed by this expectation.
  EXPECT_EQ(value::to_compact_json(listed),
            "[{\"id\":0,\"changeType\":\"changed\",\"leftLine\":null,\"rightLine\":1,\"leftInsertAt\":null,\"rightInsertAt\":null,"
            "\"leftPreview\":null,\"rightPreview\":null,\"summary\":\"text\",\"documentChange\":\"text\"},"
            "{\"id\":1,\"changeType\":\"changed\",\"leftLine\":null,\"rightLine\":2,\"leftInsertAt\":null,\"rightInsertAt\":null,"
            "\"leftPreview\":null,\"rightPreview\":null,\"summary\":\"formatted\",\"documentChange\":\"formatting\","
            "\"formatting\":[{\"changes\":[\"made bold\"]},{\"text\":\"word\",\"changes\":[\"made italic\"]}]},"
            "{\"id\":2,\"changeType\":\"changed\",\"leftLine\":null,\"rightLine\":3,\"leftInsertAt\":null,\"rightInsertAt\":null,"
            "\"leftPreview\":null,\"rightPreview\":null,\"summary\":\"more text\",\"documentChange\":\"text\"}]");
  // The formatting records are passed here too, which shows that the flag decides on the marks,
  // not the presence of records.
  const value::Value unmarked = listed_differences(lines, false, one_formatting);
  EXPECT_EQ(value::to_compact_json(unmarked).find("documentChange"), std::string::npos);
  // Without records every line counts as text. The searched word ends in a quote, so it would
  // catch both the "formatting" mark and the "formatting" key, but not the summary "formatted".
  EXPECT_EQ(value::to_compact_json(listed_differences(lines, true, {})).find("formatting\""), std::string::npos);
}

TEST(KeepChanges, OverTheJsonList) {
  const auto lines = three_lines();
  value::Value listed = listed_differences(lines, true, one_formatting);
  domain::ComparisonSummary summary{.added = 0, .removed = 0, .changed = 3, .total = 3, .formatting = 1};
  EXPECT_EQ(keep_changes(summary, listed, DocumentChanges::Text), 1U);
  ASSERT_EQ(listed.if_array()->size(), 2U);
  // The kept "more text" had id 2 and moves to 1, because ids stay gapless after the formatting
  // entry leaves.
  EXPECT_EQ(value::to_compact_json(*(*listed.if_array())[1].get("id")), "1");
  EXPECT_EQ(*(*listed.if_array())[1].get("summary")->if_string(), "more text");
  EXPECT_EQ(summary.changed, 2U);
  EXPECT_EQ(summary.total, 2U);
  EXPECT_EQ(summary.formatting, 0U);

  value::Value again = listed_differences(lines, true, one_formatting);
  // The counts come from the summary, not from the length of the list: 2 added, 1 removed and 7 -
  // 4 = 3 changed text lines make 6 left out, although the list holds three entries.
  domain::ComparisonSummary mixed{.added = 2, .removed = 1, .changed = 7, .total = 10, .formatting = 4};
  EXPECT_EQ(keep_changes(mixed, again, DocumentChanges::Formatting), 6U);
  EXPECT_EQ(mixed, (domain::ComparisonSummary{.added = 0, .removed = 0, .changed = 4, .total = 4, .formatting = 4}));
  ASSERT_EQ(again.if_array()->size(), 1U);
  EXPECT_EQ(value::to_compact_json(*(*again.if_array())[0].get("id")), "0");

  // Without marks everything is text; something that is no array keeps its elements.
  value::Value unmarked = listed_differences(lines, false, {});
  domain::ComparisonSummary counts{.changed = 3, .total = 3};
  EXPECT_EQ(keep_changes(counts, unmarked, DocumentChanges::Formatting), 3U);
  EXPECT_TRUE(unmarked.if_array()->empty());
  EXPECT_EQ(counts.total, 0U);
  value::Value not_a_list(std::string("x"));
  // Here the counts contradict each other: 5 formatting changes against 1 changed line and a total
  // of 0. The result is capped at 1 and the total stays at 0 instead of wrapping round as an
  // unsigned number.
  domain::ComparisonSummary small{.changed = 1, .total = 0, .formatting = 5};
  EXPECT_EQ(keep_changes(small, not_a_list, DocumentChanges::Text), 1U);
  EXPECT_EQ(small.total, 0U);
  EXPECT_EQ(small.changed, 0U);
  EXPECT_EQ(*not_a_list.if_string(), "x");
}

TEST(KeepChanges, OverTheRecordsGivesTheSameList) {
  for (const DocumentChanges kept : {DocumentChanges::Text, DocumentChanges::Formatting}) {
    auto lines = three_lines();
    std::vector<bool> marks{false, true, false};
    auto formatting = one_formatting;
    domain::ComparisonSummary typed{.changed = 3, .total = 3, .formatting = 1};
    value::Value listed = listed_differences(lines, true, formatting);
    // The copy has to be taken before the first call, which lowers the counts in place.
    domain::ComparisonSummary from_json = typed;
    const auto left_out = keep_changes(typed, lines, marks, formatting, kept);
    EXPECT_EQ(left_out, keep_changes(from_json, listed, kept));
    EXPECT_EQ(typed, from_json);
    EXPECT_EQ(value::to_compact_json(listed_differences(lines, true, formatting)), value::to_compact_json(listed));
  }
}

TEST(LeftOutNote, EachForm) {
  EXPECT_EQ(changes_left_out_note(DocumentChanges::Text, true, 3), "Only text changes are listed and counted; 3 formatting changes are left out");
  // A count of zero still gives a note; the note is dropped when text is kept and formatting was
  // not compared, whatever the count.
  EXPECT_EQ(changes_left_out_note(DocumentChanges::Text, true, 0), "Only text changes are listed and counted; 0 formatting changes are left out");
  EXPECT_EQ(changes_left_out_note(DocumentChanges::Text, false, 5), std::nullopt);
  EXPECT_EQ(changes_left_out_note(DocumentChanges::Formatting, true, 1),
            "Only formatting changes are listed and counted; 1 text change is left out");
  EXPECT_EQ(changes_left_out_note(DocumentChanges::Formatting, false, 12),
            "Only formatting changes are listed and counted, and formatting is compared only between Word and OpenDocument "
            "text documents; 12 text changes are left out");
  // The number is written without a thousands separator.
  EXPECT_EQ(changes_left_out_note(DocumentChanges::Text, true, 1'500),
            "Only text changes are listed and counted; 1500 formatting changes are left out");
}

TEST(ComparesFormatting, ByTheNoteExactly) {
  EXPECT_TRUE(compares_formatting(std::vector<std::string>{"a", std::string(FORMATTING_NOTE)}));
  EXPECT_FALSE(compares_formatting(std::vector<std::string>{std::string(EXTRACTED_TEXT_NOTE)}));
  // One extra full stop is enough to fail, so the note is compared as a whole and not searched for
  // as a part.
  EXPECT_FALSE(compares_formatting(std::vector<std::string>{std::string(FORMATTING_NOTE) + "."}));
}

TEST(DocumentChangesParse, ExactWordsOnly) {
  EXPECT_EQ(parse_document_changes("all"), DocumentChanges::All);
  EXPECT_EQ(parse_document_changes("text"), DocumentChanges::Text);
  EXPECT_EQ(parse_document_changes("formatting"), DocumentChanges::Formatting);
  EXPECT_EQ(parse_document_changes("Text"), std::nullopt);
  EXPECT_EQ(parse_document_changes(""), std::nullopt);
}

}  // namespace
}  // namespace quorvel::comparison::document::formatting
