#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::value {

// An instant: whole seconds since 1970-01-01T00:00:00Z (negative before it) and the nanoseconds
// after them.
struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;

  friend bool operator==(const Instant&, const Instant&) = default;
};

// Whether the month and day name a day of the proleptic Gregorian calendar in that year.
bool is_calendar_day(int year, int month, int day);

// "2026-10-01T09:30:00.250+02:00": a full date of years 0000 to 9999, "T" (or "t" or a space), a
// full time with optional fractional seconds (digits past the ninth are dropped), and "Z" (or
// "z") or an offset of hours and minutes. A second of 60 is a leap second, counted as the next
// minute's first. None for any other text.
std::optional<Instant> read_rfc3339(std::string_view text);

// The instant in milliseconds since the epoch, the fraction cut after three digits.
std::optional<std::int64_t> rfc3339_milliseconds(std::string_view text);

// The instant in nanoseconds since the epoch, by checked 64-bit arithmetic: none before the epoch
// or past 2262-04-11T23:47:16.854775807Z.
std::optional<std::int64_t> epoch_nanoseconds(const Instant& instant);

// "2025-03-01T09:30:00Z": the instant in UTC to whole seconds; none outside years 0000 to 9999.
std::optional<std::string> rfc3339_seconds_text(std::int64_t seconds);

// "2025-03-01T09:30:05.123456789Z": nanoseconds since the epoch in UTC with nine fraction digits.
std::string rfc3339_nanoseconds_text(std::uint64_t nanoseconds);

}  // namespace quorvel::value
