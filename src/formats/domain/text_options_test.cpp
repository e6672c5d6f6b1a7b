/*
 * Checks the JSON form of the text comparison options in both directions, the defaults and
 * refusals of the readers, and the text form of rule lists. Written values are compared as compact
 * JSON, which fixes the order of keys as well as their values. One helper supplies options with
 * every field changed from its default, and the round trips through values and through text both
 * rely on it.
 */
#include "formats/domain/text_options.hpp"

#include <gtest/gtest.h>

#include "formats/domain/key_listing_test_support.hpp"

#include "formats/domain/stored/record_text.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::domain {
namespace {

using value::Value;

using testing::object_of;

// A field left at its default would pass a round trip even if it were never written, so a new
// option has to be set here too. That is why normalize_line_endings is false: its default is true.
TextCompareOptions everything_set() {
  TextCompareOptions o;
  o.ignore_whitespace = true;
  o.ignore_all_whitespace = true;
  o.ignore_typography = true;
  o.ignore_punctuation = true;
  o.trim_whitespace = true;
  o.ignore_blank_lines = true;
  o.ignore_case = true;
  o.normalize_line_endings = false;
  // Together the rules cover the three kinds, a disabled rule and one with a preset.
  o.ignore_rules = {{"\\d+", TextIgnoreRuleKind::Text, true, std::nullopt},
                    {"^#", TextIgnoreRuleKind::Lines, false, std::nullopt},
                    {"1-6, 73-", TextIgnoreRuleKind::Columns, true, std::nullopt},
                    {"[0-9a-f-]{36}", TextIgnoreRuleKind::Text, true, "uuid"}};
  o.ignore_comments = true;
  o.language = "cpp";
  o.sync_points = {{1, 2}, {10, 12}};
  // Given out of order on purpose: the map sorts by bytes, so the output has Alpha, then Zeta,
  // then the name starting with byte C3. That last sheet has no columns and must still be written,
  // with an empty list.
  o.sheet_keys = {{"Zeta", {"B"}}, {"Alpha", {"Id", "Name"}}, {"\xC3\x89t\xC3\xA9", {}}};
  o.number_tolerance = "1%";
  o.ignore_line_order = true;
  return o;
}

// The optional keys must be missing here, not written as false or null.
TEST(TextCompareOptionsJson, DefaultWritesTheSevenFixedKeys) {
  EXPECT_EQ(value::to_compact_json(to_value(TextCompareOptions{})),
            R"({"ignoreWhitespace":false,"trimWhitespace":false,"ignoreBlankLines":false,"ignoreCase":false,)"
            R"("normalizeLineEndings":true,"ignoreRules":[],"ignoreComments":false})");
}

TEST(TextCompareOptionsJson, EverySetFieldInDeclarationOrder) {
  EXPECT_EQ(value::to_compact_json(to_value(everything_set())),
            R"({"ignoreWhitespace":true,"ignoreAllWhitespace":true,"ignoreTypography":true,"ignorePunctuation":true,)"
            R"("trimWhitespace":true,"ignoreBlankLines":true,"ignoreCase":true,"normalizeLineEndings":false,)"
            R"("ignoreRules":[{"pattern":"\\d+","kind":"text","enabled":true},)"
            R"({"pattern":"^#","kind":"lines","enabled":false},)"
            R"({"pattern":"1-6, 73-","kind":"columns","enabled":true},)"
            R"({"pattern":"[0-9a-f-]{36}","kind":"text","enabled":true,"preset":"uuid"}],)"
            R"("ignoreComments":true,"language":"cpp","syncPoints":[{"leftLine":1,"rightLine":2},)"
            R"({"leftLine":10,"rightLine":12}],"sheetKeys":{"Alpha":["Id","Name"],"Zeta":["B"],"Été":[]},)"
            R"("numberTolerance":"1%","ignoreLineOrder":true})");
}

TEST(TextCompareOptionsJson, WrittenOptionsReadBackEqual) {
  TextCompareOptions only_rules;
  only_rules.ignore_rules = {{"", TextIgnoreRuleKind::Columns, false, ""}};
  // The options range from nothing but fixed keys, over every key, to defaults with a single rule.
  for (const TextCompareOptions& o : {TextCompareOptions{}, everything_set(), only_rules}) {
    auto back = read_text_compare_options(to_value(o));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, o);
  }
}

TEST(TextCompareOptionsJson, EmptyObjectReadsWithLineEndingsCompared) {
  auto o = read_text_compare_options(Value::object());
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->normalize_line_endings);
  // The default value and the reading of an empty object differ in exactly one field, line
  // endings, as the comparison with expected shows.
  EXPECT_NE(*o, TextCompareOptions{});
  TextCompareOptions expected;
  expected.normalize_line_endings = false;
  EXPECT_EQ(*o, expected);
}

TEST(TextCompareOptionsJson, NullLanguageAndToleranceMeanNotSet) {
  auto o = read_text_compare_options(
      object_of({{"language", Value(nullptr)}, {"numberTolerance", Value(nullptr)}, {"someday", Value(1)}}));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->language, std::nullopt);
  EXPECT_EQ(o->number_tolerance, std::nullopt);
}

TEST(TextCompareOptionsJson, WrongShapesAreRefused) {
  struct Case {
    const char* key;
    Value value;
    const char* named;  // the key the refusal names; none for the row that reads
  };
  // The first row is the one that must read, showing that ignoreCase is fine with a proper value.
  // Null is refused for switches, lists and sheet keys, although leaving the key out is allowed.
  // The last three rows put the mistake inside a list item, where the refusal must name the inner
  // key: "line" is not the spelling "lines", a pattern must be a string, and a point needs its
  // right line.
  const Case cases[] = {
      {"ignoreCase", Value(true), nullptr},
      {"ignoreCase", Value("yes"), "ignoreCase"},
      {"ignoreCase", Value(nullptr), "ignoreCase"},
      {"ignoreRules", Value(nullptr), "ignoreRules"},
      {"syncPoints", Value(nullptr), "syncPoints"},
      {"sheetKeys", Value(nullptr), "sheetKeys"},
      {"sheetKeys", object_of({{"S", Value("A")}}), "sheetKeys"},
      {"language", Value(3), "language"},
      {"ignoreRules", Value(value::Array{object_of({{"kind", Value("line")}})}), "kind"},
      {"ignoreRules", Value(value::Array{object_of({{"pattern", Value(1)}})}), "pattern"},
      {"syncPoints", Value(value::Array{object_of({{"leftLine", Value(1)}})}), "rightLine"},
  };
  for (const Case& c : cases) {
    // The object holds a single key and the others may be absent, so a refusal can only come from
    // the key under test.
    auto o = read_text_compare_options(object_of({{c.key, c.value}}));
    if (c.named == nullptr) {
      EXPECT_TRUE(o) << c.key;
    } else {
      EXPECT_TRUE(testing::refused_naming(o, c.named)) << c.key << " " << value::to_compact_json(c.value);
    }
  }
  EXPECT_FALSE(read_text_compare_options(Value::array()));
}

TEST(TextIgnoreRuleJson, AbsentKeysTakeTheirDefaults) {
  auto rule = read_text_ignore_rule(object_of({{"pattern", "x"}}));
  ASSERT_TRUE(rule);
  EXPECT_EQ(*rule, (TextIgnoreRule{"x", TextIgnoreRuleKind::Text, true, std::nullopt}));
  auto empty = read_text_ignore_rule(Value::object());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->pattern, "");
  // Spellings must match exactly: the singular "line" and the capitalized "Columns" are both
  // refused, while "columns" reads.
  EXPECT_FALSE(read_text_ignore_rule(object_of({{"kind", "line"}})));
  EXPECT_FALSE(read_text_ignore_rule(object_of({{"kind", "Columns"}})));
  EXPECT_EQ(read_text_ignore_rule(object_of({{"kind", "columns"}}))->kind, TextIgnoreRuleKind::Columns);
}

TEST(SyncPointJson, BothLinesRequiredExtraKeysSkipped) {
  EXPECT_FALSE(read_sync_point(object_of({{"leftLine", Value(1)}})));
  auto point = read_sync_point(object_of({{"leftLine", Value(1)}, {"rightLine", Value(2)}, {"note", "x"}}));
  ASSERT_TRUE(point);
  EXPECT_EQ(*point, (SyncPoint{1, 2}));
  // The number 2.0 is a whole value but stored as floating point, and a line number accepts only
  // an integer.
  EXPECT_FALSE(read_sync_point(object_of({{"leftLine", Value(1)}, {"rightLine", Value(*value::Number::from_f64(2.0))}})));
}

TEST(TextIgnoreRules, TextFormTellsRuleListsApart) {
  // Each of the other lists differs from this one in a single field: b in the kind, c in a preset
  // that is literally "none", and d in a pattern that imitates the text following it.
  std::vector<TextIgnoreRule> a{{"x", TextIgnoreRuleKind::Text, true, std::nullopt}};
  std::vector<TextIgnoreRule> b{{"x", TextIgnoreRuleKind::Lines, true, std::nullopt}};
  std::vector<TextIgnoreRule> c{{"x", TextIgnoreRuleKind::Text, true, "none"}};
  std::vector<TextIgnoreRule> d{{"x\", kind: Text", TextIgnoreRuleKind::Text, true, std::nullopt}};
  EXPECT_NE(rules_text(a), rules_text(b));
  EXPECT_NE(rules_text(a), rules_text(c));
  EXPECT_NE(rules_text(a), rules_text(d));
  EXPECT_EQ(rules_text(a), R"([TextIgnoreRule { pattern: "x", kind: Text, enabled: true, preset: none }])");
  // Two rules are joined by a comma and a space, with none before the first or after the last.
  EXPECT_EQ(rules_text({a[0], c[0]}),
            R"([TextIgnoreRule { pattern: "x", kind: Text, enabled: true, preset: none }, )"
            R"(TextIgnoreRule { pattern: "x", kind: Text, enabled: true, preset: "none" }])");
  EXPECT_EQ(rules_text({}), "[]");
}

TEST(TextCompareOptionsText, PrettyTextRoundTrips) {
  // Beyond the round trip of values, this one passes through text, so the backslash in a pattern
  // and the sheet name outside ASCII must survive writing and parsing.
  auto back = stored::read_record_text(value::to_pretty_json(to_value(everything_set())), read_text_compare_options);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, everything_set());
}

TEST(TextCompareOptionsText, KeyGivenTwiceInARuleIsRefused) {
  // With either pattern alone the rule would be valid, so the refusal comes from the repeated key.
  // The next line shows that 2.0 is not taken as an integer when it comes from text either.
  EXPECT_FALSE(stored::read_record_text(R"({"ignoreRules":[{"pattern":"a","pattern":"b"}]})", read_text_compare_options));
  EXPECT_FALSE(stored::read_record_text(R"({"syncPoints":[{"leftLine":1,"rightLine":2.0}]})", read_text_compare_options));
}

}  // namespace
}  // namespace quorvel::domain
