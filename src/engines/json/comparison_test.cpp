/*
 * Checks JSON comparison through the entry that runs on the worker: error wording and positions,
 * notes about JSONC, duplicate keys, exact numbers, rules, and the shortcut for equal texts. Tests
 * that expect success go through compared; those that expect an error call compare_with_options
 * themselves. Many messages are compared word for word, so rewording one in the engine means
 * changing it here as well.
 */
#include "engines/json/comparison.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "formats/json/syntax.hpp"
#include "engines/structured/comparison_entry.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::comparison::json {
namespace {

constexpr const char* left_leniency =
    "The left JSON has comments or trailing commas, which only JSONC allows; they are read as JSONC and not compared";
constexpr const char* jsonc_only =
    "The JSONC files differ only in their comments or trailing commas, which are not compared";

// A failed comparison is recorded with its error text and gives an empty result, so the calling
// test goes on instead of reading a value that is not there.
domain::StructuredComparisonResult compared(std::string_view left, std::string_view right,
                                            const domain::StructuredCompareOptions& options = {}) {
  auto result = compare_with_options(left, right, options);
  EXPECT_TRUE(result) << (result ? "" : result.error().describe());
  return result ? std::move(*result) : domain::StructuredComparisonResult{};
}

// Columns count from 1: in {"a" 1} the value in sixth place stands where the colon was due. An
// early end is reported just past the last character, so a lone [ fails at column 2. The third
// case is malformed on both sides and expects the left error.
TEST(JsonComparison, ReadingErrorsNameTheSideLineAndColumn) {
  struct Case {
    const char* left;
    const char* right;
    const char* message;
  } cases[] = {
      {"{\"a\" 1}", "[", "The JSON input is malformed: Left JSON: a colon (:) should follow the name at line 1, column 6"},
      {"{}", "[1,\n2", "The JSON input is malformed: Right JSON: the file ends before a list is closed with ] at line 2, column 2"},
      {"[", "{", "The JSON input is malformed: Left JSON: the file ends before a list is closed with ] at line 1, column 2"},
      {"[\"ok\",\n \"a\xFF\"]", "[]", "The JSON input is malformed: Left JSON: a text value holds bytes that are not UTF-8 at line 2, column 4"},
      {"{}", "{\"\xC3\":1}", "The JSON input is malformed: Right JSON: a text value holds bytes that are not UTF-8 at line 1, column 3"},
  };
  for (const auto& c : cases) {
    auto result = compare_with_options(c.left, c.right, {});
    ASSERT_FALSE(result) << c.left;
    EXPECT_EQ(result.error().describe(), c.message);
  }
  // 501 levels is one more than the 500 accepted; the left side is well formed, so the message has
  // to name the right.
  std::string deep(501, '[');
  deep += std::string(501, ']');
  auto result = compare_with_options("[]", deep, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "The right JSON is nested more than 500 levels deep, which is not supported");
}

TEST(JsonComparison, LeniencyAndJsoncNotes) {
  auto one_side = compared("// note\n{\"a\":1,}", "{\"a\":1}");
  EXPECT_TRUE(one_side.differences.empty());
  EXPECT_EQ(one_side.notes, std::vector<std::string>{left_leniency});

  EXPECT_EQ(compared("// one\n{\"a\":1}", "/* two */\n{\"a\":1}").notes, std::vector<std::string>{jsonc_only});
  // Same comment, other layout: both texts strip to //one{"a":1}, so there is nothing to note.
  EXPECT_TRUE(compared("// one\n{\"a\":1}", "// one\n{\n  \"a\": 1\n}").notes.empty());
  // A changed value makes the differences non-empty, and that alone suppresses the note about
  // comments.
  const auto changed = compared("// one\n{\"a\":1}", "// two\n{\"a\":2}");
  EXPECT_TRUE(changed.notes.empty());
  EXPECT_EQ(changed.differences.size(), 1u);
  EXPECT_TRUE(compared("{\"a\": 1}", "{\n\"a\":1}").notes.empty());
  // The three leading bytes are a UTF-8 byte order mark, which must not count as content.
  EXPECT_TRUE(compared("\xEF\xBB\xBF{\"a\":1}", "{\"a\":1}").differences.empty());
}

TEST(JsonComparison, DuplicateKeysBecomeWarnings) {
  // The last a on the left is 2, equal to the right, so the walk finds nothing and the only entry
  // is the duplicate warning.
  const auto one_side = compared(R"({"a":1,"a":2})", R"({"a":2})");
  ASSERT_EQ(one_side.differences.size(), 1u);
  const auto& w = one_side.differences[0];
  EXPECT_EQ(w.path, "$.a");
  EXPECT_EQ(w.description, "Left JSON contains a duplicate key at $.a; the last value is used");
  EXPECT_EQ(w.severity, domain::DifferenceSeverity::Material);
  EXPECT_EQ(one_side.summary.unverified_warnings, 1u);
  EXPECT_EQ(domain::counted_total(one_side.summary), 1u);
  // The warning is listed among the result's warnings as well as counted.
  EXPECT_EQ(one_side.warnings, std::vector<std::string>{w.description});

  // Equal texts take the path that reads once, yet there is still one entry per side. As both
  // sides have the same duplicate, each is a plain warning and neither enters the counted total.
  const auto both = compared(R"({"a":1,"a":2})", R"({"a":1,"a":2})");
  ASSERT_EQ(both.differences.size(), 2u);
  EXPECT_EQ(both.differences[1].description, "Right JSON contains a duplicate key at $.a; the last value is used");
  EXPECT_EQ(both.differences[0].severity, domain::DifferenceSeverity::Warning);
  EXPECT_EQ(both.differences[1].id, 1u);
  EXPECT_EQ(both.summary.warnings, 2u);
  EXPECT_EQ(domain::counted_total(both.summary), 0u);
  EXPECT_EQ(both.warnings.size(), 2u);
}

TEST(JsonComparison, ThousandDuplicatesAreListedThenCounted) {
  // The keys k0 to k1000 each occur twice on the left, and the last value 2 matches the right. The
  // result holds 1000 warnings and one closing entry for the rest, placed at the path of the
  // 1001st duplicate.
  std::string left = "{";
  for (int i = 0; i < 1001; ++i) left += fmt::format("{}\"k{}\":1,\"k{}\":2", i ? "," : "", i, i);
  left += "}";
  std::string right = "{";
  for (int i = 0; i < 1001; ++i) right += fmt::format("{}\"k{}\":2", i ? "," : "", i);
  right += "}";
  const auto result = compared(left, right);
  ASSERT_EQ(result.differences.size(), 1001u);
  EXPECT_EQ(result.differences.back().description, "1 more warnings about the sources are not listed");
  EXPECT_EQ(result.differences.back().path, "$.k1000");
}

TEST(JsonComparison, ExactNumbersRulesAndTexts) {
  // Numbers are compared by value, so 1 equals 1.0 and 1e2 equals 100. The two 30-digit values
  // differ only in the last digit, which a double would lose.
  const auto exact = compared(R"({"a":1,"b":1e2,"c":123456789012345678901234567890})",
                              R"({"a":1.0,"b":100,"c":123456789012345678901234567891})");
  ASSERT_EQ(exact.differences.size(), 1u);
  EXPECT_EQ(exact.differences[0].description,
            "Value at $.c changed from 123456789012345678901234567890 to 123456789012345678901234567891");
  const auto texts = structured::side_texts(exact);
  ASSERT_TRUE(texts);
  EXPECT_TRUE(texts->left_reading.exact_numbers_needed);
  EXPECT_NE(texts->left.find("123456789012345678901234567890"), std::string::npos);
  EXPECT_EQ(exact.left_document.root().get("a")->as_number(), value::Number::from_u64(1));

  domain::StructuredCompareOptions options;
  // The gap of 0.005 lies within the tolerance of 0.01, so x is no difference.
  options.numeric_tolerance = 0.01;
  options.ignore_paths = {"$.nowhere"};
  const auto ruled = compared(R"({"x":1.000})", R"({"x":1.005})", options);
  EXPECT_TRUE(ruled.differences.empty());
  EXPECT_EQ(ruled.notes.size(), 2u);
  EXPECT_EQ(ruled.notes[0], "Nothing in either file is at $.nowhere, so ignoring it changed nothing");
}

// Equal texts are read once and share their tree; the result is the one two readings of the same
// data give (a text against itself with a line feed more is read twice).
TEST(JsonComparison, EqualTextsReadOnceCompareAsTwoReadings) {
  domain::StructuredCompareOptions ruled;
  ruled.ignore_paths = {"$.nowhere", "$.a"};
  const struct {
    std::string text;
    domain::StructuredCompareOptions options;
  } cases[] = {
      {R"({"a":1,"a":[2,{"b":null}],"c":1e400,"d":123456789012345678901234567890})", {}},
      {"// note\n{\"a\":[1,2,],\"s\":\"\\u00e9 Ελλάδα\"}", {}},
      {R"([{"a":1},{"a":1},"x",true])", ruled},
      {std::string(400, '[') + std::string(400, ']'), {}},
  };
  for (const auto& c : cases) {
    const auto once = compared(c.text, c.text, c.options);
    // The added line feed makes the bytes unequal and forces two readings, while the data stays
    // the same.
    const auto twice = compared(c.text, c.text + "\n", c.options);
    EXPECT_EQ(value::to_compact_json(domain::to_value(once.differences)),
              value::to_compact_json(domain::to_value(twice.differences)))
        << c.text;
    EXPECT_EQ(once.notes, twice.notes) << c.text;
    EXPECT_EQ(once.warnings, twice.warnings) << c.text;
    EXPECT_EQ(domain::counted_total(once.summary), domain::counted_total(twice.summary)) << c.text;
    // Equal addresses prove that both documents hold the very same tree, not two equal ones.
    EXPECT_EQ(&once.left_document.root(), &once.right_document.root()) << c.text;
    EXPECT_EQ(value::to_compact_json(once.right_document.root()), value::to_compact_json(twice.right_document.root()));
  }
  const std::string deep = std::string(501, '[') + std::string(501, ']');
  const auto failed = compare_with_options(deep, deep, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "The left JSON is nested more than 500 levels deep, which is not supported");
  const auto malformed = compare_with_options("[1,", "[1,", {});
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.error().describe().find("Left JSON"), std::string::npos);
}

TEST(JsonComparison, ResultDocumentStaysValidJson) {
  // The values hold an accented letter, a surrogate pair and a control character, so the written
  // differences parse again only if the escaping is right.
  const auto result = compared("{\"s\":\"\\u00e9\\ud83d\\ude00\"}", "{\"s\":\"x\\u0001\"}");
  ASSERT_EQ(result.differences.size(), 1u);
  const std::string written = value::to_compact_json(domain::to_value(result.differences));
  EXPECT_TRUE(syntax::read_value(written));
}

}  // namespace
}  // namespace quorvel::comparison::json
