/*
 * Turns RFC 3339 text into an Instant, and epoch counts back into text. Reading goes from left to
 * right with one shared position, which fixed_digits and expect move past what they accept; an
 * impossible field or leftover text refuses the whole. Dates become day counts in days_from_civil
 * and return through civil_from_days. Both count years from March, so that the leap day is the
 * last day of a year.
 */
#include "base/value/rfc3339.hpp"

#include <array>

#include <fmt/format.h>

namespace quorvel::value {

namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86'400;
constexpr std::int64_t NANOSECONDS_PER_SECOND = 1'000'000'000;
constexpr int LAST_YEAR = 9999;

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at `at` and moves past them.
std::optional<int> fixed_digits(std::string_view text, std::size_t& at, std::size_t count) {
  // `at` never passes the end of the text, so this subtraction cannot wrap.
  if (text.size() - at < count) return std::nullopt;
  int number = 0;
  for (std::size_t end = at + count; at < end; ++at) {
    if (!is_decimal_digit(text[at])) return std::nullopt;
    number = number * 10 + (text[at] - '0');
  }
  return number;
}

// On a mismatch `at` stays put, so optional parts such as the fraction can be tried without harm.
bool expect(std::string_view text, std::size_t& at, std::string_view choices) {
  if (at >= text.size() || choices.find(text[at]) == std::string_view::npos) return false;
  ++at;
  return true;
}

bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must be 1 to 12, as it indexes the table; is_calendar_day checks it first.
int days_in_month(std::int64_t year, int month) {
  constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : DAYS[static_cast<std::size_t>(month - 1)];
}

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  // January and February belong to the year that began the March before.
  year -= month <= 2 ? 1 : 0;
  // Division cuts toward zero, so negative years are shifted first: year -1, which January of year
  // 0 becomes, must fall in era -1, not 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  // Months count from March as 0, and (153 * m + 2) / 5 is the number of days before month m: 31
  // for April (1), 61 for May (2).
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 400 years have 146,097 days, and 719,468 days lie between 0000-03-01 and 1970-01-01.
  return era * 146'097 + day_of_era - 719'468;
}

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

// The day of the proleptic Gregorian calendar that lies `days` after 1970-01-01.
Civil civil_from_days(std::int64_t days) {
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t day_of_era = days - era * 146'097;
  // Takes out the leap days before dividing by 365. On the last day of an era, 146,096, this gives
  // (146,096 - 100 + 4 - 1) / 365 = 399; without the last term it would give 400, a year too many.
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Inverts the month formula above: day 30 gives month 0 (March 31), day 31 gives month 1 (April
  // 1).
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Floor division and its remainder, so that instants before the epoch split the same way.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // Division cuts toward zero, so an inexact negative quotient is one too high: -1 / 86,400 gives
  // 0 and must become -1.
  const bool rounded_up = a % b != 0 && (a < 0) != (b < 0);
  return a / b - (rounded_up ? 1 : 0);
}

std::string date_time(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, SECONDS_PER_DAY);
  // From 0 to 86,399 even before 1970: second -1 is second 86,399 of day -1, written 23:59:59.
  const std::int64_t in_day = seconds - days * SECONDS_PER_DAY;
  const Civil civil = civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", civil.year, civil.month, civil.day, in_day / 3600,
                     in_day / 60 % 60, in_day % 60);
}

}  // namespace

bool is_calendar_day(int year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

std::optional<Instant> read_rfc3339(std::string_view text) {
  std::size_t at = 0;
  const auto year = fixed_digits(text, at, 4);
  if (!year || !expect(text, at, "-")) return std::nullopt;
  const auto month = fixed_digits(text, at, 2);
  if (!month || !expect(text, at, "-")) return std::nullopt;
  const auto day = fixed_digits(text, at, 2);
  if (!day || !is_calendar_day(*year, *month, *day) || !expect(text, at, "Tt ")) return std::nullopt;
  const auto hour = fixed_digits(text, at, 2);
  if (!hour || *hour > 23 || !expect(text, at, ":")) return std::nullopt;
  const auto minute = fixed_digits(text, at, 2);
  if (!minute || *minute > 59 || !expect(text, at, ":")) return std::nullopt;
  const auto second = fixed_digits(text, at, 2);
  // A second of 60 is taken in any minute, and the sum below carries it into the next one.
  if (!second || *second > 60) return std::nullopt;
  std::uint32_t nanoseconds = 0;
  if (expect(text, at, ".")) {
    const std::size_t first = at;
    for (; at < text.size() && is_decimal_digit(text[at]); ++at) {
      // Nine digits fit 32 bits; further ones are passed over but must still be digits.
      if (at - first < 9) nanoseconds = nanoseconds * 10 + static_cast<std::uint32_t>(text[at] - '0');
    }
    if (at == first) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".5" is 5 with one digit, multiplied by ten eight
    // times to 500,000,000.
    for (std::size_t digits = at - first; digits < 9; ++digits) nanoseconds *= 10;
  }
  std::int64_t offset_seconds = 0;
  if (!expect(text, at, "Zz")) {
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
    const int sign = text[at++] == '-' ? -1 : 1;
    const auto offset_hours = fixed_digits(text, at, 2);
    if (!offset_hours || *offset_hours > 23 || !expect(text, at, ":")) return std::nullopt;
    const auto offset_minutes = fixed_digits(text, at, 2);
    if (!offset_minutes || *offset_minutes > 59) return std::nullopt;
    offset_seconds = sign * (*offset_hours * 3600 + *offset_minutes * 60);
  }
  if (at != text.size()) return std::nullopt;
  // Local time is ahead of UTC by the offset, so it is subtracted. This can lead out of the years
  // 0000 to 9999, which rfc3339_seconds_text then refuses.
  const std::int64_t seconds =
      days_from_civil(*year, *month, *day) * SECONDS_PER_DAY + *hour * 3600 + *minute * 60 + *second - offset_seconds;
  return Instant{seconds, nanoseconds};
}

std::optional<std::int64_t> rfc3339_milliseconds(std::string_view text) {
  const auto instant = read_rfc3339(text);
  if (!instant) return std::nullopt;
  return instant->seconds * 1000 + instant->nanoseconds / 1'000'000;
}

std::optional<std::int64_t> epoch_nanoseconds(const Instant& instant) {
  std::int64_t whole = 0;
  std::int64_t total = 0;
  // Either step can overflow: the product for far years, the sum only within the last second that
  // fits.
  if (__builtin_mul_overflow(instant.seconds, NANOSECONDS_PER_SECOND, &whole) ||
      __builtin_add_overflow(whole, static_cast<std::int64_t>(instant.nanoseconds), &total) || total < 0)
    return std::nullopt;
  return total;
}

std::optional<std::string> rfc3339_seconds_text(std::int64_t seconds) {
  const std::int64_t first = days_from_civil(0, 1, 1) * SECONDS_PER_DAY;
  const std::int64_t past_last = days_from_civil(LAST_YEAR + 1, 1, 1) * SECONDS_PER_DAY;
  // Keeps the year to the four digits that date_time pads to and read_rfc3339 expects.
  if (seconds < first || seconds >= past_last) return std::nullopt;
  return date_time(seconds) + "Z";
}

std::string rfc3339_nanoseconds_text(std::uint64_t nanoseconds) {
  // The quotient is at most 18,446,744,073, so the cast keeps its value and the year stays at four
  // digits.
  const auto seconds = static_cast<std::int64_t>(nanoseconds / NANOSECONDS_PER_SECOND);
  return fmt::format("{}.{:09}Z", date_time(seconds), nanoseconds % NANOSECONDS_PER_SECOND);
}

}  // namespace quorvel::value
