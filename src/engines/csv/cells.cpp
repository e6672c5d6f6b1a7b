/*
 * Decides whether two CSV cell values count as equal, and picks the cells of a row that take part
 * in comparing rows. With a tolerance, values_equal goes from equal bytes to exact 128-bit
 * integers, or else to a split into prefix, number and suffix whose number part is read as a
 * double; lowercase forms come last. Number reading tries a plain literal first and only then
 * works out grouping and decimal marks. The parts returned by number_parts are views into the
 * caller's text, which must outlive them.
 */
#include "engines/csv/cells.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

#include "core/text_numbers/number.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::csv {

namespace {

using text_numbers::Int128;
__extension__ typedef unsigned __int128 Unsigned128;
using encodings::trim_unicode_white_space;

constexpr double RELATIVE_SLACK = 4 * 2.220446049250313e-16;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for empty text, which lets an empty fraction pass; callers that need a digit check for
// emptiness themselves.
bool all_digits(std::string_view text) {
  for (char c : text)
    if (!is_digit(c)) return false;
  return true;
}

// An optional sign and ASCII digits within the signed 128-bit range.
std::optional<Int128> whole_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !all_digits(text)) return std::nullopt;
  using Unsigned = Unsigned128;
  // The negative range reaches one further than the positive one, to 2^127.
  const Unsigned limit = negative ? (Unsigned(1) << 127) : (Unsigned(1) << 127) - 1;
  Unsigned value = 0;
  for (char c : text) {
    const auto digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, so value * 10 + digit cannot pass the limit or wrap around.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Negated while unsigned, because 2^127 itself has no positive signed form.
  if (negative) return static_cast<Int128>(Unsigned(0) - value);
  return static_cast<Int128>(value);
}

bool contains_alphanumeric(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (encodings::is_alphanumeric(encodings::next_code_point(text, pos))) return true;
  return false;
}

bool contains_numeric(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (encodings::is_numeric(encodings::next_code_point(text, pos))) return true;
  return false;
}

bool is_number_character(char32_t c) {
  return encodings::is_numeric(c) || encodings::is_unicode_white_space(c) || c == U'+' || c == U'-' || c == U'.' ||
         c == U',' || c == U'\'' || c == U'\u2019';
}

bool is_grouping_mark(char32_t c) {
  return c == U' ' || c == U'\u00A0' || c == U'\u2009' || c == U'\u2019' || c == U'\u202F' || c == U'\'';
}

// The float of a literal already checked to be plain; none when it is not finite.
std::optional<double> literal_value(std::string_view text) {
  // std::from_chars accepts a leading minus but not a plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// The grammar is checked by hand because std::from_chars would also take inf and nan. Digits on
// one side of the point are enough: "5." and ".5" pass, "." and "1e" do not.
std::optional<double> plain_decimal(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return literal_value(text);
}

std::optional<double> read_number(std::string_view text) {
  text = trim_unicode_white_space(text);
  if (text.empty() || !contains_numeric(text)) return std::nullopt;
  // A plain literal wins over grouping, so 1.234 is a little over one and not 1234.
  if (plain_decimal(text)) return plain_decimal(text);
  const std::string composed = encodings::nfc(text);
  std::string s;
  bool grouping_removed = false;
  for (std::size_t pos = 0; pos < composed.size();) {
    const std::size_t start = pos;
    const char32_t c = encodings::next_code_point(composed, pos);
    if (is_grouping_mark(c)) {
      // Remembered because it settles a later doubt: in "1 234,567" the space already groups, so
      // the comma must be the decimal mark.
      grouping_removed = true;
      continue;
    }
    s.append(composed, start, pos - start);
  }
  const std::size_t last_point = s.rfind('.');
  const std::size_t last_comma = s.rfind(',');
  const bool has_point = last_point != std::string::npos;
  const bool has_comma = last_comma != std::string::npos;
  // Stays empty when the only kind of mark repeats: 1,234,567 has no decimal part and its commas
  // all group.
  std::optional<char> decimal;
  char grouping = has_comma ? ',' : '.';
  if (has_point && has_comma) {
    // With both marks present the later one is the decimal: 1.234,5 and 1,234.5 both read as
    // 1234.5.
    decimal = last_point > last_comma ? '.' : ',';
    grouping = *decimal == '.' ? ',' : '.';
  } else if (has_point && s.find('.') == last_point) {
    decimal = '.';
    grouping = ',';
  } else if (has_comma && s.find(',') == last_comma) {
    decimal = ',';
    grouping = '.';
  }
  std::string_view integer = s;
  std::string_view fraction;
  if (decimal) {
    const std::size_t at = s.rfind(*decimal);
    integer = std::string_view(s).substr(0, at);
    fraction = std::string_view(s).substr(at + 1);
  }
  std::string_view sign;
  if (!integer.empty() && (integer[0] == '+' || integer[0] == '-')) {
    sign = integer.substr(0, 1);
    integer.remove_prefix(1);
  }
  if (integer.empty()) return std::nullopt;
  std::string joined;
  std::size_t groups = 0;
  for (std::size_t start = 0;;) {
    const std::size_t cut = integer.find(grouping, start);
    const std::string_view group = integer.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    ++groups;
    if (!all_digits(group) || group.empty()) return std::nullopt;
    // A first group followed by a mark has one to three digits and later groups exactly three, so
    // 12,34,567 is refused. Without a mark the length is free, as in 1234,5.
    if (groups == 1 && cut != std::string_view::npos && group.size() > 3) return std::nullopt;
    if (groups > 1 && group.size() != 3) return std::nullopt;
    joined.append(group);
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  if (!all_digits(fraction)) return std::nullopt;
  // One comma before exactly three digits could group or be a decimal mark, so 1,234 gives none
  // while 1,23 reads as 1.23.
  const bool ambiguous = decimal == ',' && groups == 1 && fraction.size() == 3 && !grouping_removed &&
                         s.find('.') == std::string::npos;
  if (ambiguous) return std::nullopt;
  std::string literal = fmt::format("{}{}.{}", sign, joined, fraction);
  while (literal.ends_with('.')) literal.pop_back();
  return literal_value(literal);
}

bool numbers_within(std::string_view left, std::string_view right, double tolerance) {
  const auto x = read_number(left);
  if (!x) return false;
  const auto y = read_number(right);
  if (!y) return false;
  // The slack absorbs binary rounding: 1.1 - 1.0 comes out slightly above 0.1 and would otherwise
  // miss a tolerance of 0.1.
  return std::fabs(*x - *y) <= tolerance + RELATIVE_SLACK * std::max(std::fabs(*x), std::fabs(*y));
}

NumberParts number_parts(std::string_view value) {
  const std::string_view t = trim_unicode_white_space(value);
  if (t.empty()) return {};
  std::size_t start = t.size();
  std::size_t end = t.size();
  bool found = false;
  for (std::size_t pos = 0; pos < t.size();) {
    const std::size_t at = pos;
    // The number part runs from the first number character to the last, whatever lies between: "$
    // 1,234.50 USD" gives "$", "1,234.50" and "USD", but "10 kg 5" stays whole and does not read
    // as a number. White space counts too, so "red car" splits into "red", an empty number and
    // "car". With no such character the whole text is the prefix.
    if (is_number_character(encodings::next_code_point(t, pos))) {
      if (!found) start = at;
      found = true;
      end = pos;
    }
  }
  return NumberParts{trim_unicode_white_space(t.substr(0, start)), trim_unicode_white_space(t.substr(start, end - start)),
                     trim_unicode_white_space(t.substr(end))};
}

bool values_equal(std::optional<std::string_view> left, std::optional<std::string_view> right, bool case_sensitive,
                  double tolerance) {
  // A missing cell equals only another missing cell, not an empty one.
  if (!left || !right) return !left && !right;
  if (*left == *right) return true;
  if (tolerance > 0) {
    // Whole numbers are compared exactly, since doubles merge neighbours above 2^53:
    // 9007199254740993 would read as 9007199254740992 and pass a tolerance of 0.5.
    const auto a = whole_number(trim_unicode_white_space(*left));
    const auto b = a ? whole_number(trim_unicode_white_space(*right)) : std::nullopt;
    if (a && b) {
      using Unsigned = Unsigned128;
      // Subtracting the smaller from the larger as unsigned keeps even the two ends of the signed
      // range from overflowing.
      const Unsigned difference = *a >= *b ? Unsigned(*a) - Unsigned(*b) : Unsigned(*b) - Unsigned(*a);
      if (static_cast<double>(difference) <= tolerance) return true;
    } else {
      const NumberParts l = number_parts(*left);
      const NumberParts r = number_parts(*right);
      // Letters or digits around the number rule out closeness: with tolerance 0.5, $5 matches
      // $5.2 but A5 does not match A5.2.
      if (l.prefix == r.prefix && l.suffix == r.suffix && !contains_alphanumeric(l.prefix) &&
          !contains_alphanumeric(l.suffix) && numbers_within(l.number, r.number, tolerance))
        return true;
    }
  }
  // Also reached when the tolerance did not match, so the case rule still gets its turn.
  if (!case_sensitive)
    return encodings::unicode_lowercase(std::string(*left)) == encodings::unicode_lowercase(std::string(*right));
  return false;
}

ComparedCells compared_cells(const Row& row, const ColumnSet& ignored, bool case_sensitive) {
  ComparedCells out;
  // Offsets rather than views, because appending to the shared string can move its buffer.
  std::vector<std::pair<std::size_t, std::size_t>> lowered_spans;
  row.for_each_cell([&](std::string_view column, std::string_view value) {
    if (value.empty() || (!ignored.empty() && ignored.contains(column))) return;
    if (case_sensitive) {
      out.cells.push_back({column, value});
      return;
    }
    if (!out.lowered) out.lowered = std::make_unique<std::string>();
    const std::size_t start = out.lowered->size();
    *out.lowered += encodings::unicode_lowercase(std::string(value));
    lowered_spans.emplace_back(start, out.lowered->size() - start);
    // The value is filled in after the loop; one span is stored per cell, so both lists share the
    // same index.
    out.cells.push_back({column, {}});
  });
  // No text is appended from here on, so views into the string stay valid. It is null for
  // case-sensitive rows and for rows with no cell left.
  if (out.lowered)
    for (std::size_t i = 0; i < out.cells.size(); ++i)
      out.cells[i].value = std::string_view(*out.lowered).substr(lowered_spans[i].first, lowered_spans[i].second);
  return out;
}

}  // namespace quorvel::comparison::csv
