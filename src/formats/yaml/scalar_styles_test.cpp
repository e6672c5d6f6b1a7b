/*
 * Checks what ScalarStyles::read records for keys, for values and up to a syntax error, and how
 * the two lookups answer when a place is unknown. Two small filters choose the scalars: one
 * accepts only <<, the other everything.
 */
#include "formats/yaml/scalar_styles.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::yaml {
namespace {

bool merge_filter(std::string_view s) { return s == "<<"; }
bool any(std::string_view) { return true; }

TEST(YamlScalarStyles, KeysAreRecordedByDocumentMappingAndText) {
  const auto styles = ScalarStyles::read("a:\n  <<: 1\n---\nb:\n  '<<': 2\n", merge_filter);
  EXPECT_EQ(styles.keys.at({0, "/a", "<<"}), true);
  EXPECT_EQ(styles.keys.at({1, "/b", "<<"}), false);
  // The text was seen plain in the first document and quoted in the second, so without a recorded
  // place written_plain answers false.
  EXPECT_EQ(styles.texts.at("<<"), (std::pair{true, true}));
  EXPECT_FALSE(styles.written_plain(std::nullopt, "<<"));
  EXPECT_TRUE(styles.values.empty());
}

TEST(YamlScalarStyles, ValuesAreRecordedByPointer) {
  const auto styles = ScalarStyles::read("\xEF\xBB\xBF" "a/b: x\nl: [1, 2, !!str 3]\n[k]: v\n*x : y\n", any);
  // The slash in the key a/b is escaped as ~1 in a JSON Pointer.
  EXPECT_EQ(styles.values.at({0, "/a~1b"}), true);
  // A tag makes a scalar count as not plain even without quotes.
  EXPECT_EQ(styles.values.at({0, "/l/2"}), false);
  EXPECT_FALSE(styles.values.contains({0, "/l/0/k"}));
  EXPECT_EQ(styles.value_plain(0, "/l/0", "1"), true);
  EXPECT_EQ(styles.value_plain(0, "/nowhere", "x"), true);
  EXPECT_EQ(styles.value_plain(0, "/nowhere", "unseen"), false);
}

TEST(YamlScalarStyles, ASyntaxErrorKeepsWhatCameBefore) {
  const auto styles = ScalarStyles::read("a: x\n---\nb: [\n", any);
  EXPECT_TRUE(styles.values.contains({0, "/a"}));
  EXPECT_FALSE(styles.values.contains({1, "/b"}));
}

}  // namespace
}  // namespace quorvel::comparison::yaml
