/*
 * Converts the text of XML scalars and references into integers, doubles, seconds, bytes and
 * characters. The parsers share no state, and each answers false unless the whole text fits; its
 * output may have been changed by then, so it counts only after true. The number and date parsers
 * do not skip white space, so callers trim first, while the Base64 decoder passes over it.
 */
#include "formats/property_list/internal/xml_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "formats/xml/pull/attributes.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::property_list::internal {

namespace {

using encodings::ascii_lower;
using encodings::is_ascii_digit;

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Taking off 399 rounds negative years down, so year -1
  // falls in era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 here, so 1 May has (153 * 2 + 2) / 5 = 61 days before it: 31 + 30.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `count` digits at `pos` as a number, the position moved past them.
bool number_at(std::string_view text, std::size_t& pos, std::size_t count, unsigned& out) {
  // `pos` moves only on success. Callers ask for four digits at most, so `out` cannot overflow.
  if (pos + count > text.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_ascii_digit(text[pos + i])) return false;
    out = out * 10 + static_cast<unsigned>(text[pos + i] - '0');
  }
  pos += count;
  return true;
}

bool literal_at(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

bool append_reference(std::string& out, std::string_view name) {
  if (const auto c = comparison::xml::pull::predefined_entity(name)) {
    out += *c;
    return true;
  }
  const auto code = comparison::xml::pull::character_reference(name);
  if (!code) return false;
  encodings::append_utf8(out, *code);
  return true;
}

bool parse_integer(std::string_view text, std::uint64_t& bits, bool& negative) {
  bool minus = false;
  // The sign is taken off here because `from_chars` accepts none for an unsigned type; a second
  // one, as in `--5`, therefore fails.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    minus = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The size test wants something after the prefix: `0x` alone is read as decimal and fails at the
  // `x`.
  if (text.size() > 2 && text[0] == '0' && ascii_lower(text[1]) == 'x') {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // A partial match is refused: `12a` stops at the `a`. So is a magnitude above 2^64 - 1.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  // `-0` is plain zero, so `negative` goes only with a magnitude above zero.
  negative = minus && magnitude != 0;
  if (negative) {
    // Exactly 2^63 is allowed, being the magnitude of the lowest signed 64-bit integer. `-5`
    // becomes ~5 + 1, or 0xFFFFFFFFFFFFFFFB.
    if (magnitude > std::uint64_t{1} << 63) return false;
    bits = ~magnitude + 1;
  } else {
    bits = magnitude;
  }
  return true;
}

bool parse_real(std::string_view text, double& out) {
  // `body` is the text without its sign, for matching the special names; `text` keeps a minus,
  // which `from_chars` takes, though it refuses a plus.
  std::string_view body = text;
  const bool minus = !body.empty() && body.front() == '-';
  if (!body.empty() && (body.front() == '-' || body.front() == '+')) body.remove_prefix(1);
  if (encodings::equal_ignoring_ascii_case(body, "nan")) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (encodings::equal_ignoring_ascii_case(body, "inf") || encodings::equal_ignoring_ascii_case(body, "infinity")) {
    out = minus ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && end == text.data() + text.size() &&
         (ec == std::errc() || ec == std::errc::result_out_of_range);
}

// `2024` and `2024-05` are accepted, with 1 for the missing month or day, but a time or a `Z`
// needs the full date before it.
bool parse_date(std::string_view text, double& seconds) {
  std::size_t pos = 0;
  const bool minus = literal_at(text, pos, '-');
  unsigned year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  if (!number_at(text, pos, 4, year)) return false;
  if (pos < text.size() && (!literal_at(text, pos, '-') || !number_at(text, pos, 2, month))) return false;
  if (pos < text.size() && (!literal_at(text, pos, '-') || !number_at(text, pos, 2, day))) return false;
  double fraction = 0;
  if (pos < text.size() && text[pos] == 'T') {
    ++pos;
    if (!number_at(text, pos, 2, hour) || !literal_at(text, pos, ':') || !number_at(text, pos, 2, minute)) return false;
    if (pos < text.size() && text[pos] == ':' && (!literal_at(text, pos, ':') || !number_at(text, pos, 2, second)))
      return false;
    if (pos < text.size() && text[pos] == '.') {
      // `start` stays on the point, so the digits are parsed as `.25` and give 0.25; a point with
      // no digit after it fails.
      const std::size_t start = pos;
      for (++pos; pos < text.size() && is_ascii_digit(text[pos]); ++pos) {}
      if (pos == start + 1) return false;
      std::from_chars(text.data() + start, text.data() + pos, fraction);
    }
  }
  if (pos < text.size() && !literal_at(text, pos, 'Z')) return false;
  if (pos != text.size()) return false;
  const std::int64_t signed_year = minus ? -static_cast<std::int64_t>(year) : year;
  static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before the day because it indexes the table.
  if (month < 1 || month > 12 || day < 1) return false;
  if (day > DAYS[month - 1] + (month == 2 && leap(signed_year) ? 1 : 0)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  const std::int64_t days = days_from_civil(signed_year, month, day) - days_from_civil(2001, 1, 1);
  // `2001-01-02T00:00:01Z` gives 86401. Before 2001 the fraction still counts forward:
  // `2000-12-31T23:59:59.5Z` is -1 + 0.5 = -0.5.
  seconds = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second) + fraction;
  return true;
}

bool decode_base64(std::string_view text, std::string& out) {
  out.reserve(text.size() / 4 * 3);
  unsigned buffer = 0;
  int bits = 0;
  int padding = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = encodings::base64_digit(c);
    // Nothing but white space and more padding may follow a `=`.
    if (v < 0 || padding > 0) return false;
    // Each character brings six bits, and a byte leaves once eight are held: after two characters,
    // one byte is out and four bits wait. Used bits shift up out of the way, and the mask hides
    // them.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Padding may be left out: `TQ` and `TQ==` both give `M`.
  return padding <= 2;
}

}  // namespace quorvel::comparison::property_list::internal
