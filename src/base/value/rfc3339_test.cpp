/*
 * Checks reading, refusing, converting and writing of RFC 3339 times against fixed epoch counts.
 * The cases gather at the edges: the epoch, years 0000 and 9999, a leap second and the last
 * nanosecond of a signed 64-bit count. The last test also reads written texts back, so reader and
 * writer must agree.
 */
#include "base/value/rfc3339.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quorvel::value {
namespace {

TEST(Rfc3339, ReadsDateTimesWithOffsetsAndFractions) {
  struct Case {
    const char* text;
    std::int64_t seconds;
    std::uint32_t nanoseconds;
  };
  // 01:00 at +01:00 is the epoch itself, while -00:30 adds 1,800 seconds. The leap second of 2016
  // gets the same count as the first second of 2017.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0},
      {"1970-01-01T01:00:00.000000001+01:00", 0, 1},
      {"2025-03-01T09:30:05.123456789Z", 1'740'821'405, 123'456'789},
      {"2025-03-01t09:30:05.5z", 1'740'821'405, 500'000'000},
      {"2025-03-01 09:30:05.1234567891234-00:30", 1'740'823'205, 123'456'789},
      {"1969-12-31T23:59:59Z", -1, 0},
      {"2016-12-31T23:59:60Z", 1'483'228'800, 0},
      {"0000-01-01T00:00:00Z", -62'167'219'200, 0},
      {"9999-12-31T23:59:59.999999999Z", 253'402'300'799, 999'999'999},
  };
  for (const Case& c : cases) {
    const auto instant = read_rfc3339(c.text);
    ASSERT_TRUE(instant) << c.text;
    EXPECT_EQ(*instant, (Instant{c.seconds, c.nanoseconds})) << c.text;
  }
}

// Apart from the empty text, each breaks one rule, such as February 29 in a common year, a missing
// offset, an offset without its colon or a point without digits.
TEST(Rfc3339, RefusesWhatIsNoDateTime) {
  for (const char* text : {"", "2025-02-29T00:00:00Z", "2025-03-01T09:30:00", "2025-03-01T09:30Z", "2025-03-01T24:00:00Z",
                           "2025-03-01T09:30:00+0200", "2025-03-01T09:30:00.Z", "2025-03-01T09:30:61Z",
                           "2025-03-01T09:30:00Zx", "25-03-01T09:30:00Z", "2025-03-01T09:30:00+24:00"})
    EXPECT_FALSE(read_rfc3339(text)) << text;
}

TEST(Rfc3339, KeepsMillisecondsOfTheOldReader) {
  // 09:30 at +02:00 is 07:30 UTC, 27,000 seconds into the day, and the fraction adds 250
  // milliseconds.
  EXPECT_EQ(rfc3339_milliseconds("2026-10-01T09:30:00.250+02:00"), 1'790'812'800'000 + 27'000'250);
  // The fraction counts forward from second -1: -1000 + 500.
  EXPECT_EQ(rfc3339_milliseconds("1969-12-31T23:59:59.5Z"), -500);
  EXPECT_FALSE(rfc3339_milliseconds("yesterday"));
}

TEST(Rfc3339, CountsNanosecondsWithinSixtyFourBits) {
  EXPECT_EQ(epoch_nanoseconds(Instant{0, 0}), 0);
  EXPECT_EQ(epoch_nanoseconds(*read_rfc3339("2262-04-11T23:47:16.854775807Z")), std::numeric_limits<std::int64_t>::max());
  // One nanosecond more overflows in the sum, while year 9999 below already overflows in the
  // product.
  EXPECT_FALSE(epoch_nanoseconds(*read_rfc3339("2262-04-11T23:47:16.854775808Z")));
  // This is nanosecond -1: it fits the type but lies before the epoch.
  EXPECT_FALSE(epoch_nanoseconds(*read_rfc3339("1969-12-31T23:59:59.999999999Z")));
  EXPECT_FALSE(epoch_nanoseconds(*read_rfc3339("9999-12-31T23:59:59Z")));
}

TEST(Rfc3339, WritesTimesThatReadBack) {
  EXPECT_EQ(rfc3339_seconds_text(1'740'821'400), "2025-03-01T09:30:00Z");
  EXPECT_EQ(rfc3339_seconds_text(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339_seconds_text(-1), "1969-12-31T23:59:59Z");
  // The first second of year 10000.
  EXPECT_FALSE(rfc3339_seconds_text(253'402'300'800));
  EXPECT_EQ(rfc3339_nanoseconds_text(1'740'821'405'123'456'789), "2025-03-01T09:30:05.123456789Z");
  EXPECT_EQ(rfc3339_nanoseconds_text(0), "1970-01-01T00:00:00.000000000Z");
  const auto last = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(rfc3339_nanoseconds_text(last), "2262-04-11T23:47:16.854775807Z");
  // The middle value is 2000-02-29, a leap day in a year divisible by 100.
  for (std::uint64_t ns : {std::uint64_t{1}, std::uint64_t{951'782'400'000'000'000}, last - 1}) {
    const auto back = read_rfc3339(rfc3339_nanoseconds_text(ns));
    ASSERT_TRUE(back);
    EXPECT_EQ(epoch_nanoseconds(*back), static_cast<std::int64_t>(ns));
  }
}

}  // namespace
}  // namespace quorvel::value
