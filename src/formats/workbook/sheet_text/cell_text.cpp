/*
 * Gives numbers, times, date serials and ISO durations one fixed spelling, and puts an apostrophe
 * before text cells that could be mistaken for a stored value. Times and dates are rounded to
 * whole milliseconds once and then split with integer arithmetic, so a carry reaches the minutes,
 * hours or day. The pattern checks in the unnamed namespace feed looks_like_stored_value, which
 * decides about the apostrophe. They mirror the spellings written here, so a new output form needs
 * a matching check.
 */
#include "formats/workbook/sheet_text/cell_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

#include "base/encodings/ascii.hpp"

namespace quorvel::comparison::document::sheet_text {

namespace {

// Below this size a double can hold every whole number exactly.
constexpr double TWO_POW_53 = 9'007'199'254'740'992.0;
constexpr std::int64_t MS_PER_DAY = 86'400'000;
constexpr double LAST_SERIAL = 2'958'466.0;  // 10000-01-01


void trim_zeros(std::string& text) {
  // Without a point the zeros carry value, so "100" stays. "1.500" becomes "1.5" and "2.000"
  // becomes "2".
  if (text.find('.') == std::string::npos) return;
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
}

std::string chars(double value, std::chars_format format) {
  // Without a precision, to_chars writes the shortest digits that read back as the same double.
  // Fixed notation can need over 300 characters for extreme values, hence the large buffer.
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
  return std::string(buffer.data(), result.ptr);
}

std::string chars(double value, std::chars_format format, int precision) {
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format, precision);
  return std::string(buffer.data(), result.ptr);
}

// Counts from the first nonzero digit and includes trailing zeros: "0.00120" has 3.
std::size_t significant_digits(std::string_view text) {
  std::size_t count = 0;
  bool leading = true;
  for (char c : text) {
    if (!encodings::is_ascii_digit(c)) continue;
    if (leading && c == '0') continue;
    leading = false;
    ++count;
  }
  return count;
}

std::string scientific_text(double value) {
  // 14 decimals plus the leading digit make 15 significant digits. 1e20 first reads
  // "1.00000000000000e+20" and ends as "1E+20".
  const std::string full = chars(value, std::chars_format::scientific, 14);
  const std::size_t e = full.find('e');
  std::string mantissa = full.substr(0, e);
  trim_zeros(mantissa);
  std::string_view exponent = std::string_view(full).substr(e + 1);
  const char sign = exponent.front() == '-' ? '-' : '+';
  if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
  while (exponent.size() > 2 && exponent.front() == '0') exponent.remove_prefix(1);
  mantissa += 'E';
  mantissa += sign;
  if (exponent.size() < 2) mantissa += '0';
  mantissa.append(exponent);
  return mantissa;
}

std::string special_text(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

void push_two(std::string& out, std::int64_t value) {
  // Writes the last two digits of a value that must not be negative; higher digits are dropped.
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

void push_padded(std::string& out, std::int64_t value, std::size_t width) {
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  const auto length = static_cast<std::size_t>(result.ptr - buffer.data());
  // The width is a minimum: 5 becomes "05" at width 2, while 123 keeps its three digits.
  if (length < width) out.append(width - length, '0');
  out.append(buffer.data(), length);
}

// Proleptic Gregorian date of a day count from 1970-01-01.
struct Date {
  std::int64_t year;
  unsigned month;
  unsigned day;
};
Date civil_from_days(std::int64_t z) {
  // Days are recounted from 0000-03-01, so a leap day falls at the end of its year. Day 0 becomes
  // 719468: era 4, day 135080 of the era, year 369 of it, day 306 of that year, which is 1 January
  // 1970.
  z += 719'468;
  // Integer division truncates toward zero, so negative counts are shifted first to round down.
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const auto doe = static_cast<unsigned>(z - era * 146'097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they add one.
  return {m <= 2 ? y + 1 : y, m, d};
}

constexpr std::int64_t DAYS_1899_12_30 = -25'569;  // from 1970-01-01
constexpr std::int64_t DAYS_1899_12_31 = -25'568;
constexpr std::int64_t DAYS_1904_01_01 = -24'107;

std::optional<double> read_double(std::string_view text) {
  // from_chars does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // The standard reader rounds an overflow to infinity and an underflow to zero.
    const bool negative = text.front() == '-';
    // The sign of the exponent tells the two cases apart: "1e400" gives infinity and "1e-400"
    // gives zero.
    const bool large = text.find_first_of("eE") == std::string_view::npos || text[text.find_first_of("eE") + 1] != '-';
    return large ? (negative ? -HUGE_VAL : HUGE_VAL) : (negative ? -0.0 : 0.0);
  }
  if (error != std::errc{}) return std::nullopt;
  return value;
}

std::size_t digit_run(std::string_view text, std::size_t at) {
  // At or past the end the run is 0, so callers may probe without checking the length first.
  std::size_t end = at;
  while (end < text.size() && encodings::is_ascii_digit(text[end])) ++end;
  return end - at;
}

// "-"? digits ("." digits)? ("E" sign? digits)?, whole text.
bool plain_or_exponent_number(std::string_view s) {
  std::size_t i = s.starts_with('-') ? 1 : 0;
  std::size_t run = digit_run(s, i);
  if (run == 0) return false;
  i += run;
  if (i < s.size() && s[i] == '.') {
    run = digit_run(s, i + 1);
    if (run == 0) return false;
    i += run + 1;
  }
  if (i < s.size() && encodings::ascii_lower(s[i]) == 'e') {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    run = digit_run(s, i);
    if (run == 0) return false;
    i += run;
  }
  return i == s.size();
}

// The run may be longer than count; callers rule that out by testing the character that follows.
bool exact_digits(std::string_view s, std::size_t at, std::size_t count) {
  return at + count <= s.size() && digit_run(s, at) >= count;
}

// Optional "." digits+ at i reaching the end.
bool fraction_to_end(std::string_view s, std::size_t i) {
  if (i == s.size()) return true;
  if (s[i] != '.') return false;
  const std::size_t run = digit_run(s, i + 1);
  return run > 0 && i + 1 + run == s.size();
}

// Tests the shape, not the calendar: "2024-99-99" passes. A zone suffix such as "Z" does not.
bool iso_date(std::string_view s) {
  if (!(exact_digits(s, 0, 4) && s.size() >= 10 && s[4] == '-' && exact_digits(s, 5, 2) && s[7] == '-' &&
        exact_digits(s, 8, 2))) {
    return false;
  }
  if (s.size() == 10) return true;
  // digit runs are exact here: "2024-01-055" would continue the day
  if (encodings::is_ascii_digit(s[10]) || encodings::ascii_lower(s[10]) != 't') return false;
  if (!(s.size() >= 19 && exact_digits(s, 11, 2) && s[13] == ':' && exact_digits(s, 14, 2) && s[16] == ':' &&
        exact_digits(s, 17, 2))) {
    return false;
  }
  return fraction_to_end(s, 19);
}

bool clock(std::string_view s) {
  std::size_t i = s.starts_with('-') ? 1 : 0;
  const std::size_t hours = digit_run(s, i);
  if (hours == 0) return false;
  i += hours;
  // Hours may have any number of digits, as in "100:00:05.250". A third digit in the seconds is
  // rejected by fraction_to_end.
  if (!(i + 6 <= s.size() && s[i] == ':' && digit_run(s, i + 1) == 2 && s[i + 3] == ':' && digit_run(s, i + 4) >= 2)) {
    return false;
  }
  return fraction_to_end(s, i + 6);
}

// lower_word must already be lowercase, since one side alone is folded.
bool ascii_equal_folded(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (encodings::ascii_lower(text[i]) != lower_word[i]) return false;
  }
  return true;
}

// "#" and one or more of A-Z (either case), "/", "0", "!", "?": the error values.
bool error_value(std::string_view s) {
  if (s.size() < 2 || s.front() != '#') return false;
  for (char c : s.substr(1)) {
    const char l = encodings::ascii_lower(c);
    if (!((l >= 'a' && l <= 'z') || c == '/' || c == '0' || c == '!' || c == '?')) return false;
  }
  return true;
}

}  // namespace

std::string number_text(double value) {
  // This also catches negative zero, which the whole-number branch would print as "-0".
  if (value == 0) return "0";
  if (!std::isfinite(value)) return special_text(value);
  const double magnitude = std::fabs(value);
  if (std::trunc(value) == value && magnitude < TWO_POW_53) {
    return chars(value, std::chars_format::fixed, 0);
  }
  if (magnitude >= 1e-9 && magnitude < 1e15) {
    std::string text = chars(value, std::chars_format::fixed);
    // Sixteen or more digits are usually binary noise, so the value is cut to 15. 0.1 + 0.2 is
    // 0.30000000000000004; its logarithm rounds down to -1, which gives 15 decimals, and trimming
    // leaves "0.3".
    if (significant_digits(text) >= 16) {
      const int decimals = std::max(14 - static_cast<int>(std::floor(std::log10(magnitude))), 0);
      text = chars(value, std::chars_format::fixed, decimals);
      trim_zeros(text);
    }
    return text;
  }
  return scientific_text(value);
}

std::string clock_text(double seconds) {
  std::int64_t milliseconds = 0;
  const double scaled = std::round(seconds * 1000.0);
  // Casting NaN or an out-of-range double to an integer is undefined, so these cases are settled
  // before the cast.
  if (std::isnan(scaled)) {
    milliseconds = 0;
  } else if (scaled >= 9.2233720368547758e18) {
    milliseconds = std::numeric_limits<std::int64_t>::max();
  } else if (scaled <= -9.2233720368547758e18) {
    milliseconds = std::numeric_limits<std::int64_t>::min();
  } else {
    milliseconds = static_cast<std::int64_t>(scaled);
  }
  std::string out;
  std::uint64_t magnitude = static_cast<std::uint64_t>(milliseconds);
  if (milliseconds < 0) {
    out.push_back('-');
    // Negating as unsigned also works for the smallest 64-bit value, which has no positive signed
    // counterpart.
    magnitude = 0 - magnitude;
  }
  // Hours do not wrap at 24. 3725.25 seconds are 3,725,250 ms and give "01:02:05.250".
  push_padded(out, static_cast<std::int64_t>(magnitude / 3'600'000), 2);
  out.push_back(':');
  push_two(out, static_cast<std::int64_t>(magnitude % 3'600'000 / 60'000));
  out.push_back(':');
  push_two(out, static_cast<std::int64_t>(magnitude % 60'000 / 1000));
  if (magnitude % 1000 != 0) {
    out.push_back('.');
    push_padded(out, static_cast<std::int64_t>(magnitude % 1000), 3);
  }
  return out;
}

std::string date_serial_text(double serial, bool duration, bool system_1904) {
  // A serial in the first day has no date part: 0.5 reads "12:00:00".
  if (duration || (serial >= 0 && serial < 1)) return clock_text(serial * 86'400.0);
  // Written as a negated range so that NaN lands here too. Finite serials outside the range are
  // shown as plain numbers.
  if (!(serial >= 0 && serial < LAST_SERIAL)) {
    if (!std::isfinite(serial)) return special_text(serial);
    return chars(serial, std::chars_format::fixed);
  }
  // Rounding before the split lets a time just short of midnight carry into the next day. 45292.5
  // gives 2024-01-01T12:00:00.
  const auto total = static_cast<std::int64_t>(std::round(serial * static_cast<double>(MS_PER_DAY)));
  const std::int64_t day = total / MS_PER_DAY;
  std::int64_t in_day = total % MS_PER_DAY;
  Date date{};
  if (system_1904) {
    date = civil_from_days(DAYS_1904_01_01 + day);
  } else if (day == 60) {
    date = {1900, 2, 29};  // the 1900 system's day that never was
  } else {
    // Serial 59 is 1900-02-28 and 61 is 1900-03-01. Because 60 takes up a day that did not exist,
    // later serials count from one day earlier.
    date = civil_from_days((day < 60 ? DAYS_1899_12_31 : DAYS_1899_12_30) + day);
  }
  std::string out;
  push_padded(out, date.year, 4);
  out.push_back('-');
  push_two(out, date.month);
  out.push_back('-');
  push_two(out, date.day);
  if (in_day != 0) {
    const std::int64_t ms = in_day % 1000;
    in_day /= 1000;
    out.push_back('T');
    push_two(out, in_day / 3600);
    out.push_back(':');
    push_two(out, in_day % 3600 / 60);
    out.push_back(':');
    push_two(out, in_day % 60);
    if (ms != 0) {
      out.push_back('.');
      push_padded(out, ms, 3);
    }
  }
  return out;
}

std::string iso_duration_text(std::string_view text) {
  if (text.empty()) return {};
  std::string_view rest = text;
  const bool negative = rest.starts_with('-');
  if (negative) rest.remove_prefix(1);
  if (!rest.starts_with("PT")) return std::string(text);
  rest.remove_prefix(2);
  double total = 0;
  constexpr std::array<std::pair<char, double>, 3> STEPS = {{{'H', 3600.0}, {'M', 60.0}, {'S', 1.0}}};
  // Parts are optional but must come in this order. "PT1H2M5S" adds up to 3725 and gives
  // "01:02:05"; "PT5S1H" fails because "5S1" is not a number, and the input is returned unchanged,
  // as it is for "P1DT2H".
  for (const auto& [letter, scale] : STEPS) {
    const std::size_t at = rest.find(letter);
    if (at == std::string_view::npos) continue;
    const auto number = read_double(rest.substr(0, at));
    if (!number) return std::string(text);
    total += *number * scale;
    rest.remove_prefix(at + 1);
  }
  if (!rest.empty()) return std::string(text);
  return clock_text(negative ? -total : total);
}

bool looks_like_stored_value(std::string_view s) noexcept {
  if (s.empty()) return false;
  // Text that already starts with an apostrophe gets another: "'5" becomes "''5", distinct from
  // the text "5", which becomes "'5".
  if (s.front() == '\'') return s.find('\n') == std::string_view::npos;
  if (s.front() == '#') return error_value(s);
  return plain_or_exponent_number(s) || iso_date(s) || clock(s) || ascii_equal_folded(s, "true") ||
         ascii_equal_folded(s, "false");
}

std::string text_cell_text(std::string_view text) {
  if (!looks_like_stored_value(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 1);
  out.push_back('\'');
  out.append(text);
  return out;
}

std::string text_cell_text(std::string&& text) {
  // Text that needs no mark is moved through without a copy.
  if (!looks_like_stored_value(text)) return std::move(text);
  return text_cell_text(std::string_view(text));
}

bool is_number_like(std::string_view s) noexcept {
  std::size_t i = s.starts_with('-') ? 1 : 0;
  const std::size_t run = digit_run(s, i);
  // Stricter than plain_or_exponent_number: a leading zero before further digits is refused, so
  // "007" fails while "0.5" passes.
  if (run == 0 || (run > 1 && s[i] == '0')) return false;
  i += run;
  if (i < s.size() && s[i] == '.') {
    const std::size_t fraction = digit_run(s, i + 1);
    if (fraction == 0) return false;
    i += fraction + 1;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exponent = digit_run(s, i);
    if (exponent == 0) return false;
    i += exponent;
  }
  return i == s.size();
}

}  // namespace quorvel::comparison::document::sheet_text
