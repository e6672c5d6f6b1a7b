/*
 * Pins down how one side's YAML text becomes a compared tree: stream shapes, nesting and alias
 * limits, merge keys, number spellings and warnings. The tests go through
 * parse_stream_for_comparison, by way of json_of and error_of or directly where warnings,
 * spellings or the document flag matter. One also calls parse_documents, to set its strict answer
 * to repeated keys against the lenient one. Messages are matched in full, so a change of wording
 * breaks them.
 */
#include "comparison/yaml/reading.hpp"

#include <gtest/gtest.h>

#include <string>

#include "comparison/yaml/building.hpp"
#include "value/tree.hpp"

namespace quorvel::comparison::yaml {
namespace {

// A refused text fails the test and yields an empty string, which is no valid JSON.
std::string json_of(std::string_view text) {
  auto read = parse_stream_for_comparison(text, "Left");
  EXPECT_TRUE(read) << (read ? "" : read.error().describe());
  return read ? value::to_compact_json(read->compared.value.root()) : std::string();
}

std::string error_of(std::string_view text, std::string_view label = "Left") {
  auto read = parse_stream_for_comparison(text, label);
  EXPECT_FALSE(read) << text;
  if (read) return std::string();
  return read.error().kind() == errors::AppError::Kind::InvalidYaml ? read.error().text() : read.error().message();
}

TEST(YamlReading, StreamsWithoutDocumentsAndMarkersAlone) {
  EXPECT_EQ(error_of(""), "Left YAML does not contain a document");
  EXPECT_EQ(error_of("# only a comment\n"), "Left YAML does not contain a document");
  EXPECT_EQ(json_of("---\n"), "null");
  // The literal is split after the byte-order mark because a hex escape takes in every hex digit
  // that follows, and a is one.
  EXPECT_EQ(json_of("\xEF\xBB\xBF" "a: 1\n"), R"({"a":1})");
  auto two = parse_stream_for_comparison("a\n---\nb\n", "Left");
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->multiple_documents);
  EXPECT_EQ(value::to_compact_json(two->compared.value.root()), R"(["a","b"])");
}

TEST(YamlReading, NestingLimits) {
  EXPECT_EQ(error_of(std::string(1001, '[')), "The left YAML is nested more than 128 levels deep, which is not supported");
  // One thousand balanced brackets pass the raw flow limit of 1,000, so this refusal comes from
  // the 128-level limit, in the same words.
  EXPECT_EQ(error_of(std::string(1000, '[') + std::string(1000, ']'), "Right"),
            "The right YAML is nested more than 128 levels deep, which is not supported");
  auto block = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += std::string(i, ' ') + "k:\n";
    return text;
  };
  EXPECT_NE(json_of(block(128)), "");
  EXPECT_EQ(error_of(block(129)), "The left YAML is nested more than 128 levels deep, which is not supported");
}

TEST(YamlReading, ExponentialAliasesAreRefused) {
  // a0 holds 10 scalars and each later anchor repeats the one before ten times, so a8 would expand
  // to 10^9 scalars from about 500 bytes.
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) text += (j ? ", *a" : "*a") + std::to_string(i - 1);
    text += "]\n";
  }
  EXPECT_EQ(error_of(text), "The left YAML repeats its aliases more often than is supported");
}

TEST(YamlReading, MergeKeys) {
  // The mapping's own y: 3 beats the merged y: 2, and the merged x goes behind the own keys.
  EXPECT_EQ(json_of("b: &b {x: 1, y: 2}\nm:\n  a: 0\n  <<: *b\n  y: 3\n"),
            R"({"b":{"x":1,"y":2},"m":{"a":0,"y":3,"x":1}})");
  // In a list of mappings the earlier one wins: x comes from b, z from c.
  EXPECT_EQ(json_of("b: &b {x: 1}\nc: &c {x: 2, z: 3}\nm:\n  <<: [*b, *c]\n"),
            R"({"b":{"x":1},"c":{"x":2,"z":3},"m":{"x":1,"z":3}})");
  EXPECT_EQ(json_of("b: &b {x: 1}\nq:\n  '<<': *b\nm:\n  <<: *b\n"), R"({"b":{"x":1},"q":{"<<":{"x":1}},"m":{"x":1}})");
  EXPECT_EQ(error_of("m:\n  <<: 1\n"),
            "Left YAML: expected a mapping or list of mappings for merging, but found a scalar");
}

TEST(YamlReading, LongNumbersKeepTheirSpellings) {
  auto read = parse_stream_for_comparison("a: 0.10000000000000001\nb: 0.1\nc: 12e100\nd: 1e400\ne: '1e400'\n", "Left");
  ASSERT_TRUE(read);
  // 0.10000000000000001 reads as the same double as 0.1, and 1e400 is beyond the double range, so
  // both need their text. The quoted e is a string and gets no entry.
  const value::SpellingTable expected{{"/a", "0.10000000000000001"}, {"/d", "1e400"}};
  EXPECT_EQ(read->compared.spellings, expected);
  EXPECT_EQ(value::to_compact_json(read->compared.value.root().get("e")[0]), "\"1e400\"");
  // A repeated key anywhere: no second reading, the number compares as a double.
  auto repeated = parse_stream_for_comparison("a: 0.10000000000000001\nx: 1\nx: 2\n", "Left");
  ASSERT_TRUE(repeated);
  EXPECT_TRUE(repeated->compared.spellings.empty());
  EXPECT_TRUE(long_numbers("12e100"));
  // 123456789012345 has 15 digits, one short of what counts as long.
  EXPECT_FALSE(long_numbers("0.1 1.5 123456789012345"));
  EXPECT_TRUE(long_numbers("1234567890123456789"));
}

TEST(YamlReading, RepeatedKeysAreWarningsOnlyForComparisons) {
  auto read = parse_stream_for_comparison("a: 1\na: 2\n", "Right");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->compared.warnings.size(), 1u);
  EXPECT_EQ(read->compared.warnings[0].message, "Right YAML repeats the key a in a mapping; the last value is used");
  // The NUL is appended as a char: in a plain literal the conversion to std::string would stop at
  // it.
  EXPECT_EQ(read->compared.warnings[0].key, std::string("a") + '\0' + "1");
  // The flag must be down again after a reading that worked and, below, after one that failed.
  EXPECT_FALSE(DUPLICATE_KEYS);
  auto refused = parse_documents("a: 1\na: 2\n", "Right");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Right YAML: duplicate entry with key a");
  EXPECT_FALSE(DUPLICATE_KEYS);
}

TEST(YamlReading, AnchorsAreNoted) {
  auto read = parse_stream_for_comparison("a: &x 1\nb: *x\n", "Left");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->compared.warnings.size(), 1u);
  EXPECT_EQ(read->compared.warnings[0].message,
            "Left YAML anchors and aliases are resolved during parsing; formatting details are not preserved");
}

}  // namespace
}  // namespace quorvel::comparison::yaml
