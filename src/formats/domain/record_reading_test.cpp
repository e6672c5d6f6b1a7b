/*
 * Pins down what the record helpers accept and refuse. The tests go from single values to members
 * looked up through a RecordReader, then to enumeration spellings, and end with the object a
 * RecordWriter builds. Refusals are mostly checked by the result being false; one test also looks
 * at the error's kind and text.
 */
#include "formats/domain/record_reading.hpp"

#include <gtest/gtest.h>

#include "formats/domain/key_listing_test_support.hpp"

#include <array>

namespace quorvel::domain {
namespace {

using value::Number;
using value::Value;

using testing::object_of;

TEST(RecordReading, IntegersRefuseFractionsExponentsAndNegatives) {
  EXPECT_EQ(read_u64(Value(3), "n"), 3u);
  EXPECT_EQ(read_u64(Value(UINT64_MAX), "n"), UINT64_MAX);
  // 3.0 and 3e0 are read as doubles, so they are not integers.
  EXPECT_FALSE(read_u64(Value(*Number::from_f64(3.0)), "n"));
  EXPECT_FALSE(read_u64(Value(-1), "n"));
  EXPECT_FALSE(read_u64(Value("3"), "n"));
  EXPECT_FALSE(read_u64(Value(nullptr), "n"));
  EXPECT_EQ(read_i64(Value(-4), "n"), -4);
  // The value fits 64 unsigned bits but not the signed range, so it must fail rather than wrap to
  // -1.
  EXPECT_FALSE(read_i64(Value(UINT64_MAX), "n"));
  EXPECT_EQ(read_f64(Value(2), "n"), 2.0);
}

TEST(RecordReading, FailuresAreStoredDataErrors) {
  auto r = read_bool(Value("yes"), "x.flag");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), errors::AppError::Kind::StoredDataInvalid);
  EXPECT_EQ(r.error().text(), "x.flag must be a boolean");
}

TEST(RecordReading, OptionalMembersTakeNullAndAbsenceAlike) {
  Value v = object_of({{"a", Value(nullptr)}, {"b", Value(7)}, {"c", Value(true)}});
  // The reader borrows v, which therefore stays a named local for the whole test.
  auto reader = RecordReader::of(v, "R");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->optional_u64("a").value(), std::nullopt);
  EXPECT_EQ(reader->optional_u64("missing").value(), std::nullopt);
  EXPECT_EQ(reader->optional_u64("b").value(), 7u);
  // Being optional does not excuse a wrong type: "b" holds 7, so reading it as a string fails.
  EXPECT_FALSE(reader->optional_string("b"));
  EXPECT_FALSE(reader->required_u64("missing"));
  EXPECT_FALSE(reader->bool_or("a", false));  // null is not a boolean
  EXPECT_EQ(reader->bool_or("missing", true), true);
  EXPECT_EQ(reader->bool_or("c", false), true);
}

TEST(RecordReading, NonObjectsAreRefused) {
  EXPECT_FALSE(RecordReader::of(Value::array(), "R"));
  EXPECT_FALSE(RecordReader::of(Value(nullptr), "R"));
}

enum class Colour { Red, Green };
constexpr std::array<std::pair<std::string_view, Colour>, 2> colours{{{"red", Colour::Red}, {"green", Colour::Green}}};

TEST(RecordReading, EnumsReadExactSpellings) {
  EXPECT_EQ(read_enum<Colour>(Value("green"), colours, "colour"), Colour::Green);
  // Spellings are compared exactly, so a different case is an unknown variant.
  EXPECT_FALSE(read_enum<Colour>(Value("Green"), colours, "colour"));
  EXPECT_FALSE(read_enum<Colour>(Value(1), colours, "colour"));
  EXPECT_EQ(enum_spelling<Colour>(Colour::Red, colours), "red");
}

TEST(RecordReading, WriterKeepsOrderAndLeavesOutOrNulls) {
  std::optional<std::uint64_t> none;
  std::optional<double> half = 0.5;
  // Four calls leave three members: the unset "y" becomes null, while the unset "x" is dropped
  // without a gap in the order.
  Value v = RecordWriter().put("z", Value(1)).put_or_null("y", none).put_if_set("x", none).put_if_set("w", half).done();
  const auto& members = v.as_object().members();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].first, "z");
  EXPECT_EQ(members[1].first, "y");
  EXPECT_TRUE(members[1].second.is_null());
  EXPECT_EQ(members[2].first, "w");
  // Guards the route for doubles through f64_value, without which 0.5 would turn into a boolean.
  EXPECT_EQ(members[2].second, Value(*Number::from_f64(0.5)));
}

}  // namespace
}  // namespace quorvel::domain
