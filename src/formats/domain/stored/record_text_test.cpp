/*
 * Runs the text parser together with the record readers. Records are turned into trees, printed as
 * JSON, parsed and read back, and must come out equal to what went in. The refusal tests separate
 * the two stages: some texts already fail to parse, while others parse well and are refused only
 * by the reader.
 */
#include "formats/domain/stored/record_text.hpp"

#include <gtest/gtest.h>

#include "formats/domain/folder_entry.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "formats/domain/structured_difference.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::domain::stored {
namespace {

using value::Value;

// The quotes in the path need escaping in JSON, and the two values carry a fraction and a
// non-ASCII letter through the printed text. The matched pairs fit the arrays: left item 0 (1.5)
// is right item 1, and left item 1 is right item 0.
StructuredDifference reordered() {
  StructuredDifference d;
  d.id = 2;
  d.path = "$[\"odd key\"].items";
  d.difference_type = DifferenceType::ArrayReordered;
  d.left_value = Value(value::Array{Value(*value::Number::from_f64(1.5)), Value("é")});
  d.right_value = Value(value::Array{Value("é"), Value(*value::Number::from_f64(1.5))});
  d.left_type = "array";
  d.right_type = "array";
  d.severity = DifferenceSeverity::Warning;
  d.description = "Items reordered";
  d.compatibility = Compatibility::Review;
  d.matched_items = std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 1}, {1, 0}};
  return d;
}

FolderEntryDifference moved_entry() {
  FolderEntryDifference e;
  e.relative_path = "b/c.txt";
  e.difference_type = FolderDifferenceType::Added;
  e.entry_type = EntryKind::File;
  e.left_size = 12;
  e.right_size = 12;
  e.move_peer_path = "a/c.txt";
  e.description = "Moved from a/c.txt";
  e.similar_peer = FolderSimilarPeer{"a/d.txt", 100};
  e.contained = FolderContained{0, 0, 0, 0};
  return e;
}

TEST(RecordText, RecordsSurviveAJsonTextRoundTrip) {
  // Both layouts must parse to the same records, so spacing and line breaks cannot matter to the
  // readers.
  for (auto print : {value::to_compact_json, value::to_pretty_json}) {
    auto differences = parse_record_text(print(to_value(std::vector<StructuredDifference>{reordered()})));
    ASSERT_TRUE(differences.has_value()) << differences.error().text();
    // The whole result is compared with the expected list, so a read that ended in an error fails
    // here too.
    EXPECT_EQ(read_structured_differences(*differences), (std::vector<StructuredDifference>{reordered()}));

    auto entry = parse_record_text(print(to_value(moved_entry())));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(read_folder_entry(*entry), moved_entry());

    StructuredCompareOptions options;
    options.numeric_tolerance = 0.25;
    options.array_key_paths = {{"$.b", "id"}, {"$.a", "key"}};
    auto options_value = parse_record_text(print(to_value(options)));
    ASSERT_TRUE(options_value.has_value());
    EXPECT_EQ(read_structured_compare_options(*options_value), options);
  }
}

// 3.0, 3e0 and 30E-1 all equal three, yet an id is accepted only when written as a plain integer,
// and -3 fails because ids are unsigned. Each text still parses, so the refusal comes from the
// record reader.
TEST(RecordText, IntegersWrittenWithFractionOrExponentAreRefused) {
  const std::string base = R"({"id": ID, "path": "$", "differenceType": "changed", "severity": "info", "description": "d"})";
  struct Case {
    const char* id;
    bool readable;
  };
  for (const Case& c : {Case{"3", true}, Case{"3.0", false}, Case{"3e0", false}, Case{"30E-1", false}, Case{"-3", false}}) {
    std::string text = "[" + base + "]";
    // The search is case-sensitive, so it passes over the "id" key and finds the placeholder.
    text.replace(text.find("ID"), 2, c.id);
    auto parsed = parse_record_text(text);
    ASSERT_TRUE(parsed.has_value()) << c.id;
    EXPECT_EQ(read_structured_differences(*parsed).has_value(), c.readable) << c.id;
  }
}

TEST(RecordText, KeyGivenTwiceIsRefused) {
  auto parsed = parse_record_text(R"({"relativePath": "a", "relativePath": "b"})");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().kind(), errors::AppError::Kind::StoredDataInvalid);
  EXPECT_NE(parsed.error().text().find("relativePath"), std::string::npos) << parsed.error().text();
}

TEST(RecordText, MalformedTextIsRefusedWithItsPlace) {
  auto parsed = parse_record_text("{\n  \"a\": tru\n}");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().kind(), errors::AppError::Kind::StoredDataInvalid);
  EXPECT_EQ(parsed.error().line(), 2u);
  EXPECT_FALSE(parse_record_text("{\"a\": 1, // note\n}").has_value());
  EXPECT_FALSE(parse_record_text("").has_value());
  // The 600 brackets are balanced, which leaves the nesting depth as the reason for refusal.
  EXPECT_FALSE(parse_record_text(std::string(600, '[') + std::string(600, ']')).has_value());
}

// A stored file whose text values are not UTF-8 is refused, so no record carries such bytes into
// a result document.
TEST(RecordText, TextThatIsNotUtf8IsRefused) {
  // The byte 0xFF cannot occur in UTF-8 text.
  auto parsed = parse_record_text("{\n  \"relativePath\": \"a\xFF\"\n}");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().kind(), errors::AppError::Kind::StoredDataInvalid);
  EXPECT_EQ(parsed.error().line(), 2u);
}

}  // namespace
}  // namespace quorvel::domain::stored
