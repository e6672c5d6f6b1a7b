/*
 * Feeds JSON texts of single differences through report_row and compares the whole resulting row.
 * Each case names one rule, and the expected row is built by row_of, so that a field filled by
 * mistake fails the test as much as a missing one. The size wording has its own test at the end.
 */
#include "core/export/report_row.hpp"

#include <gtest/gtest.h>

#include "formats/json/syntax.hpp"

namespace quorvel::export_ {
namespace {

// Parses a case's JSON into a value. The check is an EXPECT because fatal assertions cannot be
// used in a function that returns a value; a failed parse is reported with its text and the test
// goes on with a default value.
value::Value parsed_row_json(std::string_view text) {
  auto v = comparison::json::syntax::read_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(v->value) : value::Value();
}

// name becomes part of the test's name, so it may hold only letters, digits and underscores and
// must be unique among the cases.
struct RowCase {
  const char* name;
  const char* difference;
  ReportRow row;
};

class ReportRows : public testing::TestWithParam<RowCase> {};

TEST_P(ReportRows, FlattenEveryKindOfDifference) {
  // Uses ReportRow's defaulted equality, which compares every field, the review parts included.
  EXPECT_EQ(report_row(parsed_row_json(GetParam().difference)), GetParam().row);
}

// Status and note default to those of a record without a review, so only the review cases spell
// them out.
ReportRow row_of(std::string path, std::string type, std::string left, std::string right, std::string description,
                 std::string status = "pending", std::string note = "") {
  // Members are given in the order of ReportRow; the empty text is review, which is filled in
  // below once status and note are in place.
  ReportRow row{std::move(path), std::move(type), std::move(left), std::move(right), std::move(description),
                "", std::move(status), std::move(note)};
  row.review = row.review_note.empty() ? row.review_status : row.review_status + ": " + row.review_note;
  return row;
}

// The cases go in groups: a value that is no object, location prefixes, the sources of a side's
// text, type wording, table rows and columns, images, and reviews. Several come in pairs that mark
// a limit, such as a location followed by a word, which is dropped, and one followed by a
// parenthesis, which is kept. In table_row_cells the null leftValue of column b shows as a dash,
// while in null_value_of_null_type a null is spelled out because leftType says so. The last
// argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportRows,
    testing::Values(
        RowCase{"not_an_object", "[1]", row_of("", "", "", "", "")},
        RowCase{"line_without_location", R"j({"kind":"changed","summary":"Line 3 changed"})j",
                row_of("Line 3 changed", "Changed", "", "", "Line 3 changed")},
        RowCase{"location_prefix_dropped", R"j({"kind":"changed","location":"Line 3","summary":"Line 3 changed to x"})j",
                row_of("Line 3", "Changed", "", "", "Changed to x")},
        RowCase{"location_before_parenthesis_kept",
                R"j({"kind":"removed","location":"Line 3","summary":"Line 3 (blank)"})j",
                row_of("Line 3", "Removed", "", "", "Line 3 (blank)")},
        RowCase{"null_value_of_null_type",
                R"j({"path":"$.a","differenceType":"typeChanged","leftType":"null","leftValue":null,"rightValue":1})j",
                row_of("$.a", "Type changed", "null", "1", "")},
        RowCase{"preview_when_value_absent", R"j({"path":"$.b","differenceType":"changed","leftPreview":"x"})j",
                row_of("$.b", "Changed", "x", "", "")},
        RowCase{"folder_sizes",
                R"j({"relativePath":"a.bin","differenceType":"changed","leftSize":1536,"rightSize":512})j",
                row_of("a.bin", "Changed", "1.5 KB", "512 B", "")},
        RowCase{"huge_size", R"j({"relativePath":"big","differenceType":"added","rightSize":3377699720527872})j",
                row_of("big", "Added", "", "3072.0 TB", "")},
        RowCase{"camel_case_in_words", R"j({"key":"k","changeType":"typeChanges","description":"d"})j",
                row_of("k", "Type changes", "", "", "d")},
        RowCase{"table_row_cells",
                R"j({"key":"7","kind":"changed","changedCells":[{"column":"a","leftValue":"1","rightValue":"2"},{"column":"b","leftValue":null,"rightValue":"3"}]})j",
                row_of("Row 7", "Changed", "a: 1 · b: —", "a: 2 · b: 3", "Changed: a, b")},
        RowCase{"table_row_without_cells",
                R"j({"key":"9","kind":"added","changedCells":[],"right":{"id":"9","n":2}})j",
                row_of("Row 9", "Added", "", "id: 9 · n: 2", "")},
        RowCase{"column_renamed", R"j({"key":"column old → new","kind":"changed","changedCells":[]})j",
                row_of("column old → new", "Changed", "", "", "Column renamed")},
        RowCase{"column_added", R"j({"key":"column extra","kind":"added","changedCells":[]})j",
                row_of("column extra", "Added", "", "", "Column added")},
        RowCase{"image_row",
                R"j({"kind":"visualPixelComparison","changedPixels":50,"totalPixels":200,"changedRegions":[{}],"leftDimensions":{"width":10,"height":20},"rightDimensions":{"width":10,"height":20}})j",
                row_of("Pixels", "Image changed", "10×20 pixels", "10×20 pixels",
                       "50 of 200 pixels changed (25.00%) in 1 region")},
        RowCase{"image_row_without_total", R"j({"kind":"visualPixelComparison","changedPixels":5,"totalPixels":0})j",
                row_of("Pixels", "Image changed", "", "", "")},
        RowCase{"formatting_and_review",
                R"j({"path":"p","documentChange":"formatting","kind":"changed","review":{"status":"accepted","note":"ok"}})j",
                row_of("p", "Formatting changed", "", "", "", "accepted", "ok")},
        RowCase{"review_without_note", R"j({"path":"p","kind":"moved","review":{"status":"rejected","note":""}})j",
                row_of("p", "Moved", "", "", "", "rejected")}),
    [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// Covers both sides of the step from bytes to KB: 1023 is still whole bytes, 1024 is the first
// with a decimal.
TEST(ReportSizes, OneDecimalAbove1024) {
  EXPECT_EQ(size_text(0), "0 B");
  EXPECT_EQ(size_text(1023), "1023 B");
  EXPECT_EQ(size_text(1024), "1.0 KB");
  EXPECT_EQ(size_text(1536), "1.5 KB");
  // Five times 2^50 bytes is 5 times 1024 TB. With no unit above TB the number simply grows past
  // 1024.
  EXPECT_EQ(size_text(5 * (std::uint64_t{1} << 50)), "5120.0 TB");
}

}  // namespace
}  // namespace quorvel::export_
