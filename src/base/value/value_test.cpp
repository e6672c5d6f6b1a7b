/*
 * Pins down how values are built, compared, looked up and copied. Most cases rely on the implicit
 * constructors, while doubles go through the support helper because the constructor from a
 * floating-point type is deleted.
 */
#include "base/value/value.hpp"

#include <gtest/gtest.h>

#include "base/value/value_test_support.hpp"

#include <cmath>
#include <limits>

namespace quorvel::value {
namespace {

static_assert(!std::is_constructible_v<Value, double>, "a double must not turn into a boolean");

using testing::dbl;

TEST(Value, KindsInOrder) {
  EXPECT_EQ(Value().kind(), Kind::Null);
  EXPECT_EQ(Value(nullptr).kind(), Kind::Null);
  EXPECT_EQ(Value(false).kind(), Kind::Boolean);
  EXPECT_EQ(Value(3).kind(), Kind::Number);
  EXPECT_EQ(Value("s").kind(), Kind::String);
  EXPECT_EQ(Value::array().kind(), Kind::Array);
  EXPECT_EQ(Value::object().kind(), Kind::Object);
  // The kind is the variant's index cast to the enum, so the enumerators must keep the order of
  // the variant's alternatives; reordering either one alone breaks the checks above.
  EXPECT_LT(static_cast<int>(Kind::Null), static_cast<int>(Kind::Object));
}

TEST(Number, FormsFollowTheIntegerRanges) {
  EXPECT_TRUE(Value(5).as_number().is_u64());
  // The sign of the value picks the form, not the C++ type: a signed 5 is held unsigned.
  EXPECT_TRUE(Value(std::int64_t{5}).as_number().is_u64());
  EXPECT_TRUE(Value(-5).as_number().is_i64());
  EXPECT_TRUE(Value(std::numeric_limits<std::uint64_t>::max()).as_number().is_u64());
  EXPECT_TRUE(Value(std::numeric_limits<std::int64_t>::min()).as_number().is_i64());
  EXPECT_TRUE(dbl(1.0).as_number().is_f64());
  // NaN and the infinities give an empty result, so the helper, which dereferences without a
  // check, must not be handed them.
  EXPECT_FALSE(Number::from_f64(std::nan("")).has_value());
  EXPECT_FALSE(Number::from_f64(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(Number::from_f64(-std::numeric_limits<double>::infinity()).has_value());
  EXPECT_EQ(Value(7).as_number().as_i64(), 7);
  // The largest unsigned 64-bit number lies above the signed range, so the signed reading is
  // empty.
  EXPECT_FALSE(Value(std::numeric_limits<std::uint64_t>::max()).as_number().as_i64().has_value());
  // A double form is not read as an integer, even when it is whole like 2.0.
  EXPECT_FALSE(dbl(2.0).as_number().as_u64().has_value());
}

// Numbers must share a form to be equal, so 1 differs from 1.0. Strings compare by bytes without
// Unicode normalization, so a composed accent differs from a letter plus a combining mark.
TEST(Value, EqualityByKindFormAndValue) {
  struct Case {
    Value a, b;
    bool equal;
  } cases[] = {
      {Value(), Value(), true},
      {Value(), Value(false), false},
      {Value(0), Value(false), false},
      {Value(1), dbl(1.0), false},
      {Value(1), Value(std::uint64_t{1}), true},
      {dbl(0.0), dbl(-0.0), true},
      {dbl(0.1), dbl(0.1), true},
      {Value("a"), Value("a"), true},
      {Value("\xC3\xA9"), Value("e\xCC\x81"), false},
      {Value("1"), Value(1), false},
      {Value(Array{Value(1), Value(2)}), Value(Array{Value(1), Value(2)}), true},
      {Value(Array{Value(1), Value(2)}), Value(Array{Value(2), Value(1)}), false},
      {Value(Array{Value(1)}), Value(Array{Value(1), Value(1)}), false},
      {Value::array(), Value::object(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << static_cast<int>(c.a.kind());
}

TEST(Value, NestedObjectsCompareWithoutOrder) {
  Value a = Value::object();
  a["x"] = Value(Array{Value(1)});
  a["y"] = Value::object();
  a["y"]["z"] = Value("t");
  Value b = Value::object();
  // Members go in here as y then x, the reverse of the first tree, so equality holds only if
  // member order is ignored.
  b["y"] = Value::object();
  b["y"]["z"] = Value("t");
  b["x"] = Value(Array{Value(1)});
  EXPECT_EQ(a, b);
  b["y"]["z"] = Value("u");
  EXPECT_NE(a, b);
}

TEST(Value, LookupsOfOtherKindsGiveNothing) {
  Value o = Value::object();
  o["a"] = Value(1);
  EXPECT_EQ(*o.get("a"), Value(1));
  EXPECT_EQ(o.get("b"), nullptr);
  EXPECT_EQ(o.at(0), nullptr);
  Value arr(Array{Value("x")});
  EXPECT_EQ(*arr.at(0), Value("x"));
  EXPECT_EQ(arr.at(1), nullptr);
  EXPECT_EQ(arr.get("x"), nullptr);
  EXPECT_EQ(Value(3).if_string(), nullptr);
}

TEST(Value, CopiesAreDeep) {
  Value a = Value::object();
  a["list"] = Value(Array{Value(1)});
  Value b = a.clone();
  // The source list grows to two items after the clone; a shared array would show 2 in the copy as
  // well.
  a["list"].as_array().push_back(Value(2));
  EXPECT_EQ(b["list"].as_array().size(), 1u);
}

}  // namespace
}  // namespace quorvel::value
