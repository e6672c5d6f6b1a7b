/*
 * Checks the four value readers at the edges of their ranges, with the full wording of their
 * messages. The date tests fix the time zone through a guard object, because a plain day is
 * converted in the process's zone and would otherwise depend on the machine. Refused texts run in
 * loops that print the offending text when one is accepted by mistake.
 */
#include "dispatch/request/value_readers.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace quorvel::comparison::request {
namespace {

// The result is one less than the number written, so 1 gives 0 and 10000 gives 9999. Spaces around
// the number and a single plus sign are accepted.
TEST(FrameReader, FromOneToTenThousandAsAnIndex) {
  EXPECT_EQ(parse_frame("--frame", "1"), 0u);
  EXPECT_EQ(parse_frame("--frame", " 2 "), 1u);
  EXPECT_EQ(parse_frame("--frame", "+2"), 1u);
  EXPECT_EQ(parse_frame("--frame", "10000"), 9999u);
  // 4294967296 is 2^32, one more than the 32-bit type holds, so it must be refused and not wrap to
  // 0.
  for (const char* refused : {"0", "10001", "", "-1", "1.0", "++2", "4294967296"}) {
    const auto frame = parse_frame("frame", refused);
    ASSERT_FALSE(frame) << refused;
    EXPECT_EQ(frame.error(), "frame must be a frame number from 1 to 10000 (received \"" + std::string(refused) + "\")");
  }
  EXPECT_EQ(failure_of(parse_frame("--frame", " 0 ")), "--frame must be a frame number from 1 to 10000 (received \" 0 \")");
}

// The bounds come from the eight-bit type: 255 is the last value accepted and 256 the first
// refused.
TEST(ThresholdReader, EightBits) {
  EXPECT_EQ(parse_threshold("--threshold", "0"), 0);
  EXPECT_EQ(parse_threshold("--threshold", " +255\t"), 255);
  for (const char* refused : {"256", "-1", "16.5", "", "+"}) {
    const auto threshold = parse_threshold("threshold", refused);
    ASSERT_FALSE(threshold) << refused;
    EXPECT_EQ(threshold.error(),
              "threshold must be a whole number from 0 to 255 (received \"" + std::string(refused) + "\")");
  }
}

TEST(SizeReader, UnitsInAnyCase) {
  for (const char* ten_kib : {"10K", "10k", "10KB", "10KiB", "10kib"}) EXPECT_EQ(parse_size("--min-size", ten_kib), 10240u);
  EXPECT_EQ(parse_size("--min-size", "0"), 0u);
  EXPECT_EQ(parse_size("--min-size", "7b"), 7u);
  EXPECT_EQ(parse_size("--min-size", "3M"), 3u << 20);
  EXPECT_EQ(parse_size("--min-size", "2gib"), 2ULL << 30);
  EXPECT_EQ(parse_size("--min-size", "18446744073709551615"), 18446744073709551615u);
  // The largest whole number of G that fits: one more would be 2^34 * 2^30 = 2^64, which is among
  // the refusals below.
  EXPECT_EQ(parse_size("--min-size", "17179869183G"), 17179869183ULL << 30);
  // Unlike frames and thresholds, sizes allow neither spaces nor a plus sign, since the text must
  // begin with a digit.
  for (const char* refused : {"K", "", "10 K", " 10", "10T", "-1", "1.5K", "17179869184G", "18446744073709551616",
                              "10KK", "+10"}) {
    const auto size = parse_size("--max-size", refused);
    ASSERT_FALSE(size) << refused;
    EXPECT_EQ(size.error(), "--max-size must be a whole number of bytes, optionally followed by K, M, or G (received \"" +
                                std::string(refused) + "\")");
  }
}

// Runs the body with TZ set, restoring the caller's zone afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // The old value is copied into a string because the pointer from getenv may not survive the
    // setenv that follows.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // A variable that was unset before is removed again, not left as an empty string, and the C
  // library is told of the change.
  ~TimeZone() {
    if (saved_) ::setenv("TZ", saved_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  // A copy would restore the zone a second time, possibly in the middle of another test.
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  // Empty when TZ was not set at all, which differs from being set to an empty text.
  std::optional<std::string> saved_;
};

constexpr std::int64_t OCTOBER_FIRST_2026 = 1'790'812'800'000;  // 2026-10-01T00:00:00Z

TEST(DateReader, TimesWithAnOffset) {
  const TimeZone zone("UTC0");
  // 09:30 is 9.5 hours, or 34,200,000 milliseconds, after midnight.
  EXPECT_EQ(parse_date("--modified-after", "2026-10-01T09:30:00Z"), OCTOBER_FIRST_2026 + 34'200'000);
  // The offset is subtracted: 09:30 at +02:00 is 07:30 UTC, 27,000,000 milliseconds into the day.
  EXPECT_EQ(parse_date("--modified-after", "2026-10-01T09:30:00+02:00"), OCTOBER_FIRST_2026 + 27'000'000);
  // A negative offset moves the time later: 09:30 at -01:30 is 11:00 UTC, plus a quarter of a
  // second.
  EXPECT_EQ(parse_date("--modified-after", "2026-10-01t09:30:00.25-01:30"), OCTOBER_FIRST_2026 + 39'600'250);
  // Digits beyond the milliseconds are cut off, not rounded up to the next second.
  EXPECT_EQ(parse_date("--modified-after", "2026-10-01 00:00:00.999999z"), OCTOBER_FIRST_2026 + 999);
  EXPECT_EQ(parse_date("--modified-after", "1969-12-31T23:59:59Z"), -1000);
  // A leap second is taken as the first instant of the following day, 2017-01-01T00:00:00Z.
  EXPECT_EQ(parse_date("--modified-after", "2016-12-31T23:59:60Z"), 1'483'228'800'000);
}

TEST(DateReader, DaysAtLocalMidnight) {
  {
    const TimeZone zone("UTC0");
    EXPECT_EQ(parse_date("--modified-after", "2026-10-01"), OCTOBER_FIRST_2026);
    EXPECT_EQ(parse_date("--modified-after", "2026-10-1"), OCTOBER_FIRST_2026);
    EXPECT_EQ(parse_date("--modified-after", "2024-02-29"), 1'709'164'800'000);
  }
  // In this notation the sign is reversed: -9 means nine hours ahead of UTC, so local midnight
  // comes nine hours earlier.
  const TimeZone zone("<+09>-9");
  EXPECT_EQ(parse_date("--modified-after", "2026-10-01"), OCTOBER_FIRST_2026 - 9 * 3'600'000);
}

TEST(DateReader, MidnightTwiceOrNever) {
  // Summer time starts at 00:00 on the first Sunday of September, skipping midnight, and ends
  // at 01:00 on the first Sunday of April, passing midnight twice.
  const TimeZone zone("<-03>3<-02>,M9.1.0/0,M4.1.0/1");
  const auto skipped = parse_date("--modified-after", "2026-09-06");
  ASSERT_FALSE(skipped);
  // The day after the change starts at 00:00 at -02:00, which is 02:00 UTC.
  EXPECT_EQ(parse_date("--modified-after", "2026-09-07"), 1'788'746'400'000);
  // 2026-04-05 00:00 at -02:00 comes first, an hour before 00:00 at -03:00.
  EXPECT_EQ(parse_date("--modified-after", "2026-04-05"), 1'775'354'400'000);
}

// Dates are not trimmed, so a space at either end is refused. A time needs its seconds and an
// offset written with a colon.
TEST(DateReader, Refusals) {
  const TimeZone zone("UTC0");
  for (const char* refused : {"26-10-01", "2026-10-01x", "2026-10-01 ", " 2026-10-01", "2026-13-01", "2026-02-30",
                              "2025-02-29", "2026-10-01T09:30:00", "2026-10-01T09:30Z", "2026-10-01T24:00:00Z",
                              "2026-10-01T09:30:00+0200", "2026-10-01T09:30:00.Z", "2026/10/01", "", "yesterday"}) {
    const auto date = parse_date("--modified-before", refused);
    ASSERT_FALSE(date) << refused;
    EXPECT_EQ(date.error(), "--modified-before must be a date such as 2026-10-01 or a time such as "
                            "2026-10-01T09:30:00Z (received \"" + std::string(refused) + "\")");
  }
}

}  // namespace
}  // namespace quorvel::comparison::request
