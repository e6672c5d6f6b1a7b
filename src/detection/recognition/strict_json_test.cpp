/*
 * Holds the strict reader and the tree-free check to the same answers, then tests the values that
 * are read and the lifetime of the memo. Most texts go through both functions, since a text
 * accepted by one and refused by the other would make detection contradict itself.
 */
#include "detection/recognition/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::detection {
namespace {

TEST(StrictJson, ReadsOnlyOneStrictValue) {
  for (std::string_view text : {"42", " true ", "null", "\"a\\u00e9\\ud83d\\ude00\"", "[1, -2, 3.5e1]", "{\"a\": {}}\n"}) {
    EXPECT_TRUE(read_strict_json(text).has_value()) << text;
    EXPECT_TRUE(is_strict_json(text)) << text;
  }
  // Among the refused texts are a raw tab inside a string, an unknown escape, half a surrogate
  // pair and numbers with a leading zero, a leading plus or no digit beside the point.
  for (std::string_view text : {"", " ", "[1,]", "{\"a\": 1,}", "// c\n1", "1 2", "01", "+1", "1.", ".5", "NaN",
                                "'a'", "{a: 1}", "\"\t\"", "\"\\x\"", "\"\\ud800\"", "tru", "{\"a\" 1}"}) {
    EXPECT_FALSE(read_strict_json(text).has_value()) << text;
    EXPECT_FALSE(is_strict_json(text)) << text;
  }
}

TEST(StrictJson, LaterDuplicatesWin) {
  auto v = read_strict_json(R"({"a": 1, "b": 0, "a": 2})");
  ASSERT_TRUE(v.has_value());
  ASSERT_TRUE(v->is_object());
  // Three members are written but "a" occurs twice, so two remain and "a" holds 2.
  EXPECT_EQ(v->as_object().size(), 2u);
  EXPECT_EQ(v->get("a")->as_number().raw_u64(), 2u);
}

TEST(StrictJson, KeepsNumberForms) {
  // The written form picks the number kind: 200.0 and 1e2 are floating although whole. The last
  // number is 2 to the power 64, one more than an unsigned 64-bit integer can hold, so it becomes
  // floating too.
  auto v = read_strict_json("[200, -3, 200.0, 1e2, 18446744073709551616]");
  ASSERT_TRUE(v.has_value());
  const auto& items = v->as_array();
  EXPECT_TRUE(items[0].as_number().is_u64());
  EXPECT_TRUE(items[1].as_number().is_i64());
  EXPECT_TRUE(items[2].as_number().is_f64());
  EXPECT_TRUE(items[3].as_number().is_f64());
  EXPECT_TRUE(items[4].as_number().is_f64());
}

TEST(StrictJson, RefusesDeepNestingWithoutFailingHard) {
  // Nesting of 100000 levels must end in a plain refusal and not exhaust the stack, while 100
  // levels must still be read.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(read_strict_json(deep).has_value());
  EXPECT_FALSE(is_strict_json(deep));
  const std::string fine = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(read_strict_json(fine).has_value());
  EXPECT_TRUE(is_strict_json(fine));
}

TEST(StrictJson, TheCheckAgreesWithTheReaderOnEdges) {
  const struct {
    const char* text;
    bool strict;
  } cases[] = {{"[1,2]", true},  {"[1,2,]", false},      {"[1] // c", false}, {R"(["\ud800"])", false},
               {R"({"a\u0062":1})", true}, {"{\"a\":1} x", false}, {"", false},       {" 7 ", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_strict_json(c.text), c.strict) << c.text;
    EXPECT_EQ(read_strict_json(c.text).has_value(), c.strict) << c.text;
  }
}

TEST(StrictJsonMemo, KeepsTheAnswerForTheSameTextOnly) {
  const std::string json = "[1]";
  // Both strings are alive together, so their equal bytes are bound to lie at different addresses.
  const std::string other = "[1]";
  EXPECT_FALSE(StrictJsonMemo::known(json));
  {
    const StrictJsonMemo memo;
    EXPECT_TRUE(is_strict_json(json));
    EXPECT_EQ(StrictJsonMemo::known(json), true);
    // Equal bytes elsewhere are another text.
    EXPECT_FALSE(StrictJsonMemo::known(other));
    // Same start but a length of 2 instead of 3, so the kept answer must not be given.
    EXPECT_FALSE(StrictJsonMemo::known(std::string_view(json).substr(0, 2)));
  }
  // The end of the memo's scope takes its answer with it.
  EXPECT_FALSE(StrictJsonMemo::known(json));
}

}  // namespace
}  // namespace quorvel::detection
