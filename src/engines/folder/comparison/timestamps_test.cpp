/*
 * Checks the timestamp comparison through a table of cases, each a pair of optional texts with
 * settings and the expected answer. Decimal texts are built from 128-bit counts, so offsets can be
 * written in seconds around one base time. Hand-written texts cover input that is not a number.
 */
#include "engines/folder/comparison/timestamps.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::folder {
namespace {

__extension__ typedef unsigned __int128 U128;

std::string at(U128 nanoseconds) {
  std::string text;
  // Runs at least once, so zero yields "0" and not an empty text.
  do {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(nanoseconds % 10)));
    nanoseconds /= 10;
  } while (nanoseconds != 0);
  return text;
}

constexpr U128 s = 1'000'000'000;
constexpr U128 base = 1'700'000'000 * s;

TEST(TimestampsDiffer, Table) {
  struct Case {
    std::optional<std::string> left, right;
    std::uint64_t tolerance;
    bool hours;
    bool differ;
  };
  // A shift of 26 hours is ignored but 26 hours 30 minutes already counts; the long run of nines
  // overflows 128 bits and is compared as text.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 0, false, false},
      {at(base), std::nullopt, 0, false, true},
      {at(base), at(base + s * 9 / 10), 0, false, false},
      {at(base), at(base + s), 0, false, true},
      {at(base), at(base + 5 * s), 5, false, false},
      {at(base), at(base + 6 * s), 5, false, true},
      {at(base), at(base + 3600 * s + s / 2), 0, true, false},
      {at(base), at(base + 3602 * s), 0, true, true},
      {at(base), at(base + (29 * 60 + 59) * s), 0, true, true},
      {at(base), at(base + 26 * 3600 * s), 0, true, false},
      {at(base), at(base + (26 * 3600 + 1800) * s), 0, true, true},
      {at(base), at(base + 3600 * s), 0, false, true},
      {"+" + at(base), at(base), 0, false, false},
      {"soon", "soon", 0, false, false},
      {"soon", "later", 0, false, true},
      {"", "", 0, false, false},
      {"+", at(base), 0, false, true},
      {"999999999999999999999999999999999999999999", "0", 0, false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(timestamps_differ(c.left, c.right, c.tolerance, c.hours), c.differ)
        << c.left.value_or("none") << " " << c.right.value_or("none");
}

}  // namespace
}  // namespace quorvel::comparison::folder
