/*
 * Reads frame numbers, colour thresholds, dates and sizes from text and returns either the value
 * or a finished message that quotes the text as it was received. Frames and thresholds are trimmed
 * first, while dates and sizes must match from the first character to the last. A plain day
 * depends on the process's time zone, which is read again from the environment on each conversion,
 * so the same text can give different instants under different zones.
 */
#include "dispatch/request/value_readers.hpp"

#include <array>
#include <ctime>
#include <optional>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/errors/lossy_text.hpp"
#include "base/value/rfc3339.hpp"

namespace quorvel::comparison::request {

namespace {

constexpr const char* NOT_A_FRAME = "{} must be a frame number from 1 to {} (received {})";
constexpr const char* NOT_A_THRESHOLD = "{} must be a whole number from 0 to 255 (received {})";
constexpr const char* NOT_A_DATE =
    "{} must be a date such as 2026-10-01 or a time such as 2026-10-01T09:30:00Z (received {})";
constexpr const char* NOT_A_SIZE = "{} must be a whole number of bytes, optionally followed by K, M, or G (received {})";

using encodings::is_ascii_digit;

// Reads exactly `count` digits at `at` and moves past them.
std::optional<int> fixed_digits(std::string_view text, std::size_t& at, std::size_t count) {
  // The subtraction is unsigned, so the position must not lie past the end of the text.
  if (text.size() - at < count) return std::nullopt;
  int number = 0;
  for (std::size_t end = at + count; at < end; ++at) {
    if (!is_ascii_digit(text[at])) return std::nullopt;
    number = number * 10 + (text[at] - '0');
  }
  return number;
}

// Steps over one character if it is among the choices; otherwise the position stays where it was.
bool expect(std::string_view text, std::size_t& at, std::string_view choices) {
  if (at >= text.size() || choices.find(text[at]) == std::string_view::npos) return false;
  ++at;
  return true;
}

// The digits of a month or a day: one or two.
std::optional<int> short_number(std::string_view text, std::size_t& at) {
  const std::size_t first = at;
  int number = 0;
  // Stops after two digits. In "2026-123-1" the month reads as 12 and the leftover 3 then fails as
  // a separator.
  for (; at < text.size() && at - first < 2 && is_ascii_digit(text[at]); ++at) number = number * 10 + (text[at] - '0');
  if (at == first) return std::nullopt;
  return number;
}

// The year needs four digits, but 2026-10-1 passes. The whole text must be used up, and a day the
// calendar lacks, such as 2026-02-30, is refused.
std::optional<std::tuple<int, int, int>> calendar_day(std::string_view text) {
  std::size_t at = 0;
  const auto year = fixed_digits(text, at, 4);
  if (!year || !expect(text, at, "-")) return std::nullopt;
  const auto month = short_number(text, at);
  if (!month || !expect(text, at, "-")) return std::nullopt;
  const auto day = short_number(text, at);
  if (!day || at != text.size() || !quorvel::value::is_calendar_day(*year, *month, *day)) return std::nullopt;
  return std::tuple{*year, *month, *day};
}

// The first instant of the day in the local time zone: local midnight, the earlier one when the
// clocks pass it twice, nothing when they skip it.
std::optional<std::int64_t> local_midnight_milliseconds(int year, int month, int day) {
  ::tzset();
  std::optional<std::time_t> earliest;
  // With -1 the C library picks one reading of a repeated midnight by itself, so both explicit
  // readings are tried too and the earliest is kept.
  for (const int daylight_saving : {-1, 0, 1}) {
    // Built anew on each pass because mktime rewrites the fields it is given.
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_isdst = daylight_saving;
    const std::time_t instant = std::mktime(&fields);
    // A failed mktime gives -1, which the round trip below refuses like any other wrong instant.
    std::tm local{};
    if (::localtime_r(&instant, &local) == nullptr) continue;
    // A skipped midnight, or a daylight saving hint that is wrong for that day, makes mktime land
    // on another hour; comparing each field with the request drops such instants.
    const bool is_midnight = local.tm_year == year - 1900 && local.tm_mon == month - 1 && local.tm_mday == day &&
                             local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
    if (is_midnight && (!earliest || instant < *earliest)) earliest = instant;
  }
  if (!earliest) return std::nullopt;
  return static_cast<std::int64_t>(*earliest) * 1000;
}

// Units are powers of 1024, and the empty name lets a bare number count as bytes. The text must
// match in full, so " k" with a space is refused.
std::optional<std::uint64_t> unit_bytes(std::string_view unit) {
  const std::string lowered = encodings::ascii_lower(unit);
  constexpr std::array<std::pair<std::string_view, std::uint64_t>, 11> UNITS = {{
      {"", 1},
      {"b", 1},
      {"k", 1ULL << 10},
      {"kb", 1ULL << 10},
      {"kib", 1ULL << 10},
      {"m", 1ULL << 20},
      {"mb", 1ULL << 20},
      {"mib", 1ULL << 20},
      {"g", 1ULL << 30},
      {"gb", 1ULL << 30},
      {"gib", 1ULL << 30},
  }};
  for (const auto& [name, bytes] : UNITS) {
    if (lowered == name) return bytes;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::uint32_t, std::string> parse_frame(std::string_view name, std::string_view value) {
  const auto frame = encodings::read_whole_number<std::uint32_t>(encodings::trim(value));
  // Refusing 0 here also keeps the subtraction below from wrapping round.
  if (!frame || *frame < 1 || *frame > HIGHEST_FRAME) {
    return std::unexpected(fmt::format(NOT_A_FRAME, name, HIGHEST_FRAME, errors::quoted_form(value)));
  }
  return *frame - 1;
}

std::expected<std::uint8_t, std::string> parse_threshold(std::string_view name, std::string_view value) {
  // The eight-bit type sets the range: 256 does not fit, so no separate check is needed.
  const auto threshold = encodings::read_whole_number<std::uint8_t>(encodings::trim(value));
  if (!threshold) return std::unexpected(fmt::format(NOT_A_THRESHOLD, name, errors::quoted_form(value)));
  return *threshold;
}

std::expected<std::int64_t, std::string> parse_date(std::string_view name, std::string_view value) {
  // The full time is tried first. A day whose midnight is skipped ends in the same message as
  // unreadable text.
  if (const auto instant = quorvel::value::rfc3339_milliseconds(value)) return *instant;
  if (const auto day = calendar_day(value)) {
    const auto [year, month, day_of_month] = *day;
    if (const auto midnight = local_midnight_milliseconds(year, month, day_of_month)) return *midnight;
  }
  return std::unexpected(fmt::format(NOT_A_DATE, name, errors::quoted_form(value)));
}

std::expected<std::uint64_t, std::string> parse_size(std::string_view name, std::string_view value) {
  std::size_t digits = 0;
  while (digits < value.size() && is_ascii_digit(value[digits])) ++digits;
  const auto number = encodings::read_whole_number<std::uint64_t>(value.substr(0, digits));
  const auto unit = unit_bytes(value.substr(digits));
  // Dividing first finds an overflow without causing one: for 17179869184G the limit divided by
  // the number is 2^30 - 1, less than the unit of 2^30. The zero test prevents a division by zero.
  if (digits == 0 || !number || !unit || (*number != 0 && *unit > UINT64_MAX / *number)) {
    return std::unexpected(fmt::format(NOT_A_SIZE, name, errors::quoted_form(value)));
  }
  return *number * *unit;
}

}  // namespace quorvel::comparison::request
