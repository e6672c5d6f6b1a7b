/*
 * Tests the stored form of line differences: the exact text written, the round trip back to equal
 * structs, and the refusal of malformed records. Two sample records, a removed line and a changed
 * one, feed most of the cases. Some tests work on data trees, others go through JSON text, since
 * duplicate keys and number notation can only be tried there.
 */
#include "formats/domain/line_difference.hpp"

#include <gtest/gtest.h>

#include "formats/domain/key_listing_test_support.hpp"
#include "formats/domain/stored/record_text.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::domain {
namespace {

using value::Value;

// A removed line has a number on the left only; on the right it has the position where it would be
// inserted.
LineDifference removed_line() {
  LineDifference d;
  d.id = 0;
  d.change_type = LineChangeType::Removed;
  d.left_line = 3;
  d.right_insert_at = 2;
  d.left_preview = "gone";
  d.summary = "Line 3 removed";
  return d;
}

// Sets each part that follows summary except end_of_file, so one record exercises the nested
// writers and readers. The left preview holds a real tab, which must be escaped in JSON.
LineDifference changed_line() {
  LineDifference d;
  d.id = 4;
  d.change_type = LineChangeType::Changed;
  d.left_line = 7;
  d.right_line = 8;
  d.left_preview = "a\tb";
  d.right_preview = "a b";
  d.summary = "Line 7 changed";
  d.line_ending = LineEndingDifference{LineEnding::Crlf, LineEnding::Lf};
  d.location = "page 2, line 5";
  d.inline_changes = InlineChanges{{{2, 3}}, {{2, 3}, {5, 9}}};
  return d;
}

// A record read back from the object that `mutate` makes of a written record.
Read<LineDifference> read_changed(void (*mutate)(value::Object&)) {
  // Starting from a valid record means that a refusal can only come from what `mutate` did to it.
  Value v = to_value(changed_line());
  mutate(v.as_object());
  return read_line_difference(v);
}

// Exact text is compared because the unset members must appear as null, not disappear, and in this
// order.
TEST(LineDifferenceJson, RemovedLineHasNineKeysInOrder) {
  EXPECT_EQ(value::to_compact_json(to_value(removed_line())),
            R"({"id":0,"changeType":"removed","leftLine":3,"rightLine":null,"leftInsertAt":null,)"
            R"("rightInsertAt":2,"leftPreview":"gone","rightPreview":null,"summary":"Line 3 removed"})");
}

// The unset endOfFile leaves no key between lineEnding and location.
TEST(LineDifferenceJson, OptionalPartsFollowSummaryInOrder) {
  EXPECT_EQ(value::to_compact_json(to_value(changed_line())),
            R"({"id":4,"changeType":"changed","leftLine":7,"rightLine":8,"leftInsertAt":null,"rightInsertAt":null,)"
            R"("leftPreview":"a\tb","rightPreview":"a b","summary":"Line 7 changed",)"
            R"("lineEnding":{"left":"crlf","right":"lf"},"location":"page 2, line 5",)"
            R"("inlineChanges":{"left":[{"startColumn":2,"endColumn":3}],)"
            R"("right":[{"startColumn":2,"endColumn":3},{"startColumn":5,"endColumn":9}]}})");
}

TEST(LineDifferenceJson, OnlyTheFinalNewlineRecordHasEndOfFile) {
  LineDifference d;
  d.change_type = LineChangeType::Changed;
  d.left_line = 1;
  d.right_line = 1;
  d.summary = "Newline at end of file differs";
  d.end_of_file = true;
  Value v = to_value(d);
  EXPECT_EQ(*v.get("endOfFile"), Value(true));
  // With no location or inline changes set, endOfFile is the last key, directly after summary.
  EXPECT_EQ(v.as_object().members().back().first, "endOfFile");
  EXPECT_EQ(to_value(removed_line()).get("endOfFile"), nullptr);
}

TEST(LineDifferenceJson, WrittenRecordsReadBackEqual) {
  LineDifference eof;
  // The largest 64-bit id would be rounded if it passed through a double, so equality here shows
  // that it stays an integer.
  eof.id = UINT64_MAX;
  eof.change_type = LineChangeType::Added;
  eof.right_line = 1;
  // Position 0 is a real value and must not be confused with an unset one.
  eof.left_insert_at = 0;
  eof.summary = "s";
  eof.end_of_file = true;
  // Set, but with no spans on either side: it must read back as two empty lists, not as an unset
  // optional.
  eof.inline_changes = InlineChanges{};
  std::vector<LineDifference> all{removed_line(), changed_line(), eof};
  auto back = read_line_differences(to_value(all));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, all);
}

// Covers both ways in which an optional can be absent, a removed key and an explicit null, for
// plain strings and for nested records.
TEST(LineDifferenceJson, MissingOrNullOptionalsReadAsNotSet) {
  auto r = read_changed([](value::Object& o) {
    o.remove("leftPreview");
    o.insert("rightPreview", Value(nullptr));
    o.insert("lineEnding", Value(nullptr));
    o.remove("inlineChanges");
    // A key the reader doesn't know is ignored and doesn't fail the record.
    o.insert("documentChange", Value("ignored"));
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->left_preview, std::nullopt);
  EXPECT_EQ(r->right_preview, std::nullopt);
  EXPECT_EQ(r->line_ending, std::nullopt);
  EXPECT_EQ(r->inline_changes, std::nullopt);
  EXPECT_EQ(r->left_line, 7u);
}

// Each case makes one change to a valid record, and each must fail with the stored-data kind of
// error. Null is refused for summary and endOfFile although it is accepted for the optional
// members. The number 3.0 is refused as a line although its value is whole, because it is held as
// a floating-point number.
TEST(LineDifferenceJson, MalformedRecordsAreRefused) {
  struct Case {
    const char* name;
    void (*mutate)(value::Object&);
  };
  const Case cases[] = {
      {"no summary", [](value::Object& o) { o.remove("summary"); }},
      {"no id", [](value::Object& o) { o.remove("id"); }},
      {"no changeType", [](value::Object& o) { o.remove("changeType"); }},
      {"null summary", [](value::Object& o) { o.insert("summary", Value(nullptr)); }},
      {"upper-case ending",
       [](value::Object& o) { o.insert("lineEnding", value::Object::from_pairs({{"left", "CRLF"}, {"right", "lf"}})); }},
      {"ending without right", [](value::Object& o) { o.insert("lineEnding", value::Object::from_pairs({{"left", "lf"}})); }},
      {"unknown change type", [](value::Object& o) { o.insert("changeType", Value("modified")); }},
      {"negative line", [](value::Object& o) { o.insert("leftLine", Value(-1)); }},
      {"fractional line", [](value::Object& o) { o.insert("leftLine", Value(*value::Number::from_f64(3.0))); }},
      {"string id", [](value::Object& o) { o.insert("id", Value("4")); }},
      {"null endOfFile", [](value::Object& o) { o.insert("endOfFile", Value(nullptr)); }},
      {"numeric preview", [](value::Object& o) { o.insert("leftPreview", Value(1)); }},
      {"span without end",
       [](value::Object& o) {
         // The span has a start but no end, while the right side is a valid empty array, so only
         // the nested span can cause the refusal.
         value::Array spans{Value(value::Object::from_pairs({{"startColumn", Value(1)}}))};
         o.insert("inlineChanges", value::Object::from_pairs({{"left", Value(spans)}, {"right", Value::array()}}));
       }},
      {"inline changes without right",
       [](value::Object& o) { o.insert("inlineChanges", value::Object::from_pairs({{"left", Value::array()}})); }},
  };
  for (const Case& c : cases) {
    // The captureless lambdas in the table convert to the plain function pointer that read_changed
    // takes.
    auto r = read_changed(c.mutate);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), errors::AppError::Kind::StoredDataInvalid) << c.name;
  }
  // The wrong kind of container is refused at the top level too: an array is not a record, and an
  // object is not a list of them.
  EXPECT_FALSE(read_line_difference(Value::array()));
  EXPECT_FALSE(read_line_differences(Value::object()));
}

TEST(LineEnding, SpellingsAndDisplayNames) {
  EXPECT_EQ(spelling(LineEnding::Crlf), "crlf");
  EXPECT_EQ(spelling(LineEnding::None), "none");
  EXPECT_EQ(display_name(LineEnding::None), "no newline");
  EXPECT_EQ(display_name(LineEnding::Cr), "CR");
  EXPECT_EQ(spelling(LineChangeType::Added), "added");
}

// The compact text of removed_line(), in the writer's key order and without spaces, so that it can
// be compared byte for byte after a round trip.
constexpr std::string_view removed_record =
    R"({"id":0,"changeType":"removed","leftLine":3,"rightLine":null,"leftInsertAt":null,)"
    R"("rightInsertAt":2,"leftPreview":"gone","rightPreview":null,"summary":"Line 3 removed"})";

TEST(LineDifferenceText, ReadsBackAndWritesTheSameText) {
  auto d = stored::read_record_text(removed_record, read_line_difference);
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(d->left_line, 3u);
  EXPECT_EQ(d->right_insert_at, 2u);
  EXPECT_EQ(value::to_compact_json(to_value(*d)), removed_record);
  // Layout must not matter to the reader: indented text of a whole list gives the same records.
  auto pretty = stored::read_record_text(value::to_pretty_json(to_value(std::vector{changed_line()})), read_line_differences);
  ASSERT_TRUE(pretty) << pretty.error().text();
  EXPECT_EQ(*pretty, std::vector{changed_line()});
}

// Both ids are valid on their own, so the refusal comes from the repetition; neither the first nor
// the last one silently wins.
TEST(LineDifferenceText, KeyGivenTwiceIsRefused) {
  auto r = stored::read_record_text(R"({"id":0,"id":1,"changeType":"added","summary":"s"})", read_line_difference);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), errors::AppError::Kind::StoredDataInvalid);
}

// Notation counts, not just value: 3.0, 3e0 and 3E2 are whole numbers but are refused as written.
// 18446744073709551616 is one more than a 64-bit unsigned integer can hold.
TEST(LineDifferenceText, IntegersWrittenWithFractionOrExponentAreRefused) {
  for (std::string_view line : {"3.0", "3e0", "3E2", "0.5", "-1", "18446744073709551616"}) {
    std::string text = R"({"id":0,"changeType":"removed","leftLine":)" + std::string(line) + R"(,"summary":"s"})";
    EXPECT_TRUE(testing::refused_naming(stored::read_record_text(text, read_line_difference), "leftLine")) << line;
  }
  // The largest value that fits is accepted, and the record is valid without any of its optional
  // members.
  EXPECT_TRUE(stored::read_record_text(R"({"id":18446744073709551615,"changeType":"added","summary":"s"})", read_line_difference));
}

}  // namespace
}  // namespace quorvel::domain
