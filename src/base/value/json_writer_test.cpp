/*
 * Pins down the exact text the JSON writers produce. Numbers and strings are checked first, then
 * whole trees in the compact and the indented layout, and then exact numbers, which travel as
 * marked strings. The last test writes one document both as a tree and piece by piece and expects
 * equal text, so a change to one of the two paths must be matched in the other.
 */
#include "base/value/json_writer.hpp"

#include <gtest/gtest.h>

#include "base/value/value_test_support.hpp"

#include <cmath>
#include <limits>

namespace quorvel::value {
namespace {

using testing::dbl;

// The pairs 0.00001 and 0.000001, and 1e15 and 1e16, stand on either side of the switch between
// plain and exponent notation. The integer extremes need the unsigned and the signed form in turn.
TEST(JsonNumberText, IntegersAndDoubles) {
  struct Case {
    Value number;
    const char* text;
  } cases[] = {
      {Value(0), "0"},
      {Value(-5), "-5"},
      {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {dbl(0.0), "0.0"},
      {dbl(-0.0), "-0.0"},
      {dbl(2.0), "2.0"},
      {dbl(-2.5), "-2.5"},
      {dbl(0.1), "0.1"},
      {dbl(123.5), "123.5"},
      {dbl(0.00012), "0.00012"},
      {dbl(0.00001), "0.00001"},
      {dbl(0.000001), "1e-6"},
      {dbl(1.5e-7), "1.5e-7"},
      {dbl(1e15), "1000000000000000.0"},
      {dbl(1e16), "1e+16"},
      {dbl(1e300), "1e+300"},
      {dbl(1.2345678901234568e+20), "1.2345678901234568e+20"},
      {dbl(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
      {dbl(5e-324), "5e-324"},
      {dbl(0.30000000000000004), "0.30000000000000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_compact_json(c.number), c.text);
}

TEST(JsonString, EscapesOnlyWhatJsonRequires) {
  EXPECT_EQ(json_string(""), "\"\"");
  EXPECT_EQ(json_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(json_string("\b\f\n\r\t"), "\"\\b\\f\\n\\r\\t\"");
  // The length is passed because the text begins with a NUL, which would otherwise end it at once.
  EXPECT_EQ(json_string(std::string_view("\x00\x01\x1f", 3)), "\"\\u0000\\u0001\\u001f\"");
  EXPECT_EQ(json_string("/\x7f\xC3\xA9\xF0\x9F\x98\x80"), "\"/\x7f\xC3\xA9\xF0\x9F\x98\x80\"");
}

// C1 controls (U+0080 to U+009F) act on terminals as the C0 ones do: escaped, and only they.
TEST(JsonString, EscapesC1Controls) {
  // The literal is split after \x9B because a hex escape takes in every hex digit that follows,
  // and "31m" begins with two.
  EXPECT_EQ(json_string("a\xC2\x9B" "31m\xC2\x80\xC2\x9F"), "\"a\\u009b31m\\u0080\\u009f\"");
  // U+00A0 lies just past the C1 range, C2 before 7F is no C1 control, and the final C2 has no
  // byte after it: all pass unchanged.
  EXPECT_EQ(json_string("\xC2\xA0\xC2\x7F\xC2"), "\"\xC2\xA0\xC2\x7F\xC2\"");
}

// "b" stands before "a" so that a writer that sorted its members would fail. The tree also holds
// both kinds of empty container and a double that must keep its ".0".
Value sample() {
  Value root = Value::object();
  root["b"] = Value(1);
  root["a"] = Value(Array{Value(true), Value(nullptr), Value("x")});
  root["empty list"] = Value::array();
  root["empty"] = Value::object();
  Value nested = Value::object();
  nested["k"] = dbl(1.0);
  root["n"] = std::move(nested);
  return root;
}

TEST(JsonWriter, CompactKeepsMemberOrderAndHasNoSpace) {
  EXPECT_EQ(to_compact_json(sample()), R"({"b":1,"a":[true,null,"x"],"empty list":[],"empty":{},"n":{"k":1.0}})");
  EXPECT_EQ(to_compact_json(Value()), "null");
  EXPECT_EQ(to_compact_json(Value::array()), "[]");
}

TEST(JsonWriter, PrettyUsesTwoSpacesAndEmptyContainersInline) {
  const char* expected =
      "{\n"
      "  \"b\": 1,\n"
      "  \"a\": [\n"
      "    true,\n"
      "    null,\n"
      "    \"x\"\n"
      "  ],\n"
      "  \"empty list\": [],\n"
      "  \"empty\": {},\n"
      "  \"n\": {\n"
      "    \"k\": 1.0\n"
      "  }\n"
      "}";
  EXPECT_EQ(to_pretty_json(sample()), expected);
  EXPECT_EQ(to_pretty_json(Value("t\tab")), "\"t\\tab\"");
  EXPECT_EQ(to_pretty_json(Value::object()), "{}");
}

TEST(JsonWriter, PrettyStartsAtAGivenDepth) {
  std::string out = "x: ";
  // The bracket opens where the text already stands; the item is indented by (2 + 1) * 2 = 6
  // spaces and the closing bracket by 2 * 2 = 4.
  append_pretty_json(out, Value(Array{Value(1)}), 2);
  EXPECT_EQ(out, "x: [\n      1\n    ]");
}

TEST(JsonWriter, ExactNumbersStandBare) {
  Value v = Value::object();
  v["n"] = exact_number("123456789012345678901234567890");
  v["x"] = exact_number("-0.10000000000000000000001e-5");
  EXPECT_EQ(to_compact_json(v), "{\"n\":123456789012345678901234567890,\"x\":-0.10000000000000000000001e-5}");
  EXPECT_EQ(to_pretty_json(v["n"]), "123456789012345678901234567890");
  EXPECT_EQ(exact_number_spelling(v["n"]), "123456789012345678901234567890");
  // Anything else behind the mark is no number: it stays a string.
  for (const char* bad : {"", "01", "1.", ".5", "+1", "1e", "NaN", "1 "}) {
    // `exact_number` adds its mark without checking the spelling; the grammar is checked when the
    // value is read back or written.
    EXPECT_FALSE(exact_number_spelling(exact_number(bad))) << bad;
    EXPECT_EQ(to_compact_json(exact_number(bad)).front(), '"') << bad;
  }
  // Digits without the mark are an ordinary string.
  EXPECT_FALSE(exact_number_spelling(Value("123")));
}

TEST(JsonWriter, PiecesWriteWhatTheTreeWriterWrites) {
  // A second depth shows that the pieces indent from the starting level, not from the margin.
  for (const std::size_t depth : {0u, 2u}) {
    Object inner;
    inner.push("n", exact_number("1.50"));
    Object whole;
    whole.push("id", Value(7));
    whole.push("text", Value("a\"b"));
    whole.push("none", Value());
    whole.push("list", Value(Array{Value(Array{Value(1), Value(2)}), Value(Array{})}));
    whole.push("empty", Value::object());
    whole.push("inner", Value(std::move(inner)));
    std::string expected;
    append_pretty_json(expected, Value(Array{Value(std::move(whole)), Value::object()}), depth);

    std::string out;
    PrettyArray items(out, depth);
    // `item()` writes the line break and indentation before the object's constructor writes its
    // brace, so each container must be created just when its place in the text is reached.
    PrettyObject w(out, items.item());
    w.number("id", Number::from_u64(7));
    w.text("text", "a\"b");
    w.null("none");
    PrettyArray list(out, w.member("list"));
    PrettyArray pair(out, list.item());
    for (const std::uint64_t n : {1u, 2u}) {
      pair.item();
      append_json_number(out, Number::from_u64(n));
    }
    pair.close();
    // Closed without any item, the array stays on its line as "[]".
    PrettyArray(out, list.item()).close();
    list.close();
    PrettyObject(out, w.member("empty")).close();
    w.value("inner", [] {
      Object o;
      o.push("n", exact_number("1.50"));
      return Value(std::move(o));
    }());
    w.close();
    PrettyObject(out, items.item()).close();
    items.close();
    EXPECT_EQ(out, expected) << "depth " << depth;
  }
  std::string out;
  PrettyObject w(out, 0);
  // `text` also writes a marked string bare. The temporary value lives until the end of this
  // statement, so the view into it holds for the call.
  w.text("n", std::string_view(*exact_number("2").if_string()));
  w.close();
  EXPECT_EQ(out, "{\n  \"n\": 2\n}");
}

}  // namespace
}  // namespace quorvel::value
