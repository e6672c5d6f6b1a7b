/*
 * Finds the numbers in a line, separates them from the wording, and compares and orders what was
 * found. number_spans scans from left to right, number_end marks out each spelling and
 * counted_number decides whether it counts and builds the Number. numbers_taken_out turns the
 * spans into a wording and a number list, which lines_alike then compares. Integers are compared
 * by exact differences where both sides have an exact form, and other numbers as floats with a
 * rounding allowance.
 */
#include "core/text_numbers/number.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/text_numbers/internal/decimal_reading.hpp"
#include "base/encodings/ascii.hpp"

namespace quorvel::comparison::text_numbers {

namespace {

__extension__ typedef unsigned __int128 UInt128;

using encodings::is_ascii_digit;

// Letters, digits, "_" and every byte of a non-ASCII character glue into words.
bool word_byte(unsigned char c) noexcept {
  return c >= 0x80 || c == '_' || encodings::is_ascii_alphanumeric(c);
}

bool digit_at(std::string_view s, std::size_t i) noexcept {
  // The bounds check lets callers ask about positions past the end of the line.
  return i < s.size() && is_ascii_digit(static_cast<unsigned char>(s[i]));
}

// The end of the number spelling that starts at `start` (its sign included).
std::size_t number_end(std::string_view line, std::size_t start) noexcept {
  std::size_t p = start;
  if (line[p] == '+' || line[p] == '-') ++p;
  while (digit_at(line, p)) ++p;
  // A point belongs to the number only when a digit follows, so the full stop in "costs 5." stays
  // in the wording.
  if (p < line.size() && line[p] == '.' && digit_at(line, p + 1)) {
    ++p;
    while (digit_at(line, p)) ++p;
  }
  if (p < line.size() && (line[p] == 'e' || line[p] == 'E')) {
    // q runs ahead on trial: without a digit after the "e" the number ends before it, and the "e"
    // then counts as a following word byte.
    std::size_t q = p + 1;
    if (q < line.size() && (line[q] == '+' || line[q] == '-')) ++q;
    if (digit_at(line, q)) {
      while (digit_at(line, q)) ++q;
      p = q;
    }
  }
  return p;
}

// The exact value of an optional sign and digits, when it fits in signed 128 bits.
std::optional<Int128> exact_integer(std::string_view spelling) noexcept {
  bool negative = false;
  std::size_t i = 0;
  if (spelling[0] == '+' || spelling[0] == '-') {
    negative = spelling[0] == '-';
    i = 1;
  }
  if (i == spelling.size()) return std::nullopt;
  constexpr UInt128 limit = (UInt128(1) << 127);  // the magnitude of the smallest value
  UInt128 magnitude = 0;
  for (; i < spelling.size(); ++i) {
    if (!is_ascii_digit(static_cast<unsigned char>(spelling[i]))) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<unsigned>(spelling[i] - '0');
    if (magnitude > limit) return std::nullopt;
  }
  // Negating in unsigned arithmetic also yields the smallest signed value, whose magnitude has no
  // positive signed counterpart.
  if (negative) return static_cast<Int128>(UInt128(0) - magnitude);
  if (magnitude == limit) return std::nullopt;
  return static_cast<Int128>(magnitude);
}

// The sign ("-" only) and digits without leading zeros of an integer spelling; empty when it is
// not one.
std::string integer_digits(std::string_view spelling) {
  const bool negative = !spelling.empty() && spelling[0] == '-';
  if (!spelling.empty() && (spelling[0] == '+' || spelling[0] == '-')) spelling.remove_prefix(1);
  if (spelling.empty() || !std::ranges::all_of(spelling, [](char c) { return is_ascii_digit(static_cast<unsigned char>(c)); }))
    return {};
  const std::size_t first = spelling.find_first_not_of('0');
  // Zero loses its sign here, so "-0" and "000" give the same text.
  if (first == std::string_view::npos) return "0";
  return std::string(negative ? "-" : "") + std::string(spelling.substr(first));
}

std::string decimal_text(Int128 v) {
  const bool negative = v < 0;
  UInt128 magnitude = negative ? UInt128(0) - static_cast<UInt128>(v) : static_cast<UInt128>(v);
  std::string out;
  // The loop runs at least once so that zero gives "0". Digits come out last first, hence the sign
  // at the end and the reversal.
  do {
    out += static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) out += '-';
  std::ranges::reverse(out);
  return out;
}

// Magnitudes as digit texts without leading zeros.
bool magnitude_less(std::string_view a, std::string_view b) {
  // Without leading zeros the longer text is the larger number, and texts of equal length order
  // like their values.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The larger magnitude minus the smaller, digit by digit.
std::string magnitude_difference(std::string_view larger, std::string_view smaller) {
  // Needs larger to be at least smaller, or the last borrow would be lost. Leading zeros stay: 100
  // minus 1 gives "099", which read_decimal accepts.
  std::string out(larger);
  int borrow = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t at = out.size() - 1 - i;
    int digit = out[at] - '0' - borrow - (i < smaller.size() ? smaller[smaller.size() - 1 - i] - '0' : 0);
    borrow = digit < 0 ? 1 : 0;
    out[at] = static_cast<char>('0' + digit + 10 * borrow);
  }
  return out;
}

std::string magnitude_sum(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(std::max(a.size(), b.size()) + 1);
  int carry = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const int digit = carry + (i < a.size() ? a[a.size() - 1 - i] - '0' : 0) + (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
    out += static_cast<char>('0' + digit % 10);
    carry = digit / 10;
  }
  // The carry is at most 1, as 9 + 9 + 1 = 19. For 95 + 7 the digits arrive as 2, 0, 1 and are
  // reversed to "102".
  if (carry) out += '1';
  std::ranges::reverse(out);
  return out;
}

std::string exact_text(const Number& n) { return n.integer ? decimal_text(*n.integer) : n.long_integer; }

// A number spelling counts when a non-word ASCII byte or the end of the line follows it and its
// float value is finite.
std::optional<Number> counted_number(std::string_view line, std::size_t start, std::size_t end) {
  if (end < line.size()) {
    const auto next = static_cast<unsigned char>(line[end]);
    if (word_byte(next)) return std::nullopt;
  }
  const std::string_view spelling = line.substr(start, end - start);
  const internal::ReadDecimal read = internal::read_decimal(spelling);
  // A spelling such as 1e999 is too large for a double and so stays in the wording as plain text.
  if (read.reading != internal::DecimalReading::Finite) return std::nullopt;
  Number number{exact_integer(spelling), read.value, {}};
  // Fractions and exponents leave this empty as well, which is why 1.5 and 1e3 are compared as
  // floats.
  if (!number.integer) number.long_integer = integer_digits(spelling);
  return number;
}

}  // namespace

std::vector<NumberSpan> number_spans(std::string_view line) {
  std::vector<NumberSpan> spans;
  std::size_t i = 0;
  while (i < line.size()) {
    const auto c = static_cast<unsigned char>(line[i]);
    const bool after_word = i > 0 && word_byte(static_cast<unsigned char>(line[i - 1]));
    bool starts = false;
    if (c == '+' || c == '-') {
      // A sign directly after a word byte is a separator: "10-20" gives 10 and 20, not 10 and -20.
      starts = !after_word && (digit_at(line, i + 1) || (i + 1 < line.size() && line[i + 1] == '.' && digit_at(line, i + 2)));
    } else if (is_ascii_digit(c)) {
      if (after_word) {
        // The digit belongs to the word before it: skip the whole word.
        while (i < line.size() && (word_byte(static_cast<unsigned char>(line[i])) || (line[i] == '.' && digit_at(line, i + 1)))) ++i;
        continue;
      }
      starts = true;
    } else if (c == '.') {
      // A point after a digit or another point starts nothing, so "1.2.3" gives 1.2 and then 3,
      // not .3.
      starts = digit_at(line, i + 1) && !(i > 0 && (digit_at(line, i - 1) || line[i - 1] == '.'));
    }
    if (!starts) {
      ++i;
      continue;
    }
    const std::size_t end = number_end(line, i);
    if (auto number = counted_number(line, i, end)) spans.push_back({i, end, *number});
    // The scan moves past the spelling even when it did not count, so no part of it is tried again
    // as a shorter number.
    i = end;
  }
  return spans;
}

LineWithNumbers numbers_taken_out(std::string_view line) {
  LineWithNumbers out;
  const std::vector<NumberSpan> spans = number_spans(line);
  if (spans.empty()) {
    out.wording = line;
    return out;
  }
  out.numbers.reserve(spans.size());
  std::size_t copied = 0;
  // copied is the end of the last span handled, and the text between spans is carried over
  // unchanged. "took 1.02 s" becomes "took ", the mark and " s", with 1.02 in the list.
  for (const NumberSpan& span : spans) {
    out.wording.append(line.substr(copied, span.start - copied));
    out.wording += NUMBER_MARK;
    out.numbers.push_back(span.number);
    copied = span.end;
  }
  out.wording.append(line.substr(copied));
  return out;
}

NumbersOfLines numbers_taken_out_of_all(std::span<const std::string_view> lines) {
  NumbersOfLines out;
  out.wordings.reserve(lines.size());
  out.numbers.reserve(lines.size());
  for (std::string_view line : lines) {
    LineWithNumbers taken = numbers_taken_out(line);
    out.wordings.push_back(std::move(taken.wording));
    out.numbers.push_back(std::move(taken.numbers));
  }
  return out;
}

bool integer_texts_within(std::string_view a, std::string_view b, double tolerance) {
  const std::string da = integer_digits(a);
  const std::string db = integer_digits(b);
  if (da.empty() || db.empty()) return false;
  const bool negative_a = da[0] == '-';
  const bool negative_b = db[0] == '-';
  const std::string_view ma = std::string_view(da).substr(negative_a ? 1 : 0);
  const std::string_view mb = std::string_view(db).substr(negative_b ? 1 : 0);
  std::string difference;
  // With opposite signs the distance is the sum of the magnitudes: -3 and 4 are 7 apart.
  if (negative_a != negative_b) difference = magnitude_sum(ma, mb);
  else difference = magnitude_less(ma, mb) ? magnitude_difference(mb, ma) : magnitude_difference(ma, mb);
  const internal::ReadDecimal read = internal::read_decimal(difference);
  // A difference too large for a double is not Finite and so is never within the tolerance.
  return read.reading == internal::DecimalReading::Finite && read.value <= tolerance;
}

// Being alike does not carry over: at a tolerance of 1, 10 is alike to 11 and 11 to 12, but 10 is
// not alike to 12. Lines therefore cannot be grouped by it as if it were equality.
bool numbers_alike(const Number& a, const Number& b, double tolerance) {
  if (a.integer && b.integer) {
    Int128 difference = 0;
    if (__builtin_sub_overflow(*a.integer, *b.integer, &difference)) return false;
    const UInt128 magnitude = difference < 0 ? UInt128(0) - static_cast<UInt128>(difference) : static_cast<UInt128>(difference);
    // Rounding to a double happens only after the exact subtraction. 9007199254740992 and
    // 9007199254740993 share one double, yet their difference here is 1.
    return static_cast<double>(magnitude) <= tolerance;
  }
  if (a.is_exact_integer() && b.is_exact_integer()) {
    if (!a.long_integer.empty() && a.long_integer == b.long_integer) return true;
    // Float values far apart settle it without digits: they are off by far less than this slack.
    const double slack = 8 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(a.value), std::fabs(b.value));
    if (std::fabs(a.value - b.value) - slack > tolerance) return false;
    // One side may still be a 128-bit integer, so both are brought to digit text first.
    return integer_texts_within(exact_text(a), exact_text(b), tolerance);
  }
  constexpr double epsilon = std::numeric_limits<double>::epsilon();
  // The floor of 1 keeps the allowance from vanishing for small values. For 0.30000000000000004
  // and 0.3 the gap is about 5.6e-17 and the allowance about 8.9e-16.
  const double scale = std::max({1.0, std::fabs(a.value), std::fabs(b.value)});
  return std::fabs(a.value - b.value) <= tolerance + 4 * epsilon * scale;
}

bool numbers_within_tolerance(std::span<const Number> a, std::span<const Number> b, double tolerance) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!numbers_alike(a[i], b[i], tolerance)) return false;
  }
  return true;
}

bool lines_alike(const LineNumbersView& a, const LineNumbersView& b, double tolerance) {
  return a.wording == b.wording && numbers_within_tolerance(a.numbers, b.numbers, tolerance);
}

std::strong_ordering total_order(double a, double b) noexcept {
  // Flipping the magnitude bits of negative values makes the bit patterns order as integers.
  auto key = [](double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    // For a negative value the shift yields ones in all bits but the sign, for others zero.
    // Negative zero thus maps to -1 and positive zero to 0, which puts them in that order.
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  };
  return key(a) <=> key(b);
}

std::strong_ordering order_by_numbers(std::span<const Number> a, std::span<const Number> b) noexcept {
  const std::size_t shorter = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shorter; ++i) {
    if (const auto order = total_order(a[i].value, b[i].value); order != 0) return order;
  }
  // Equal means only that no shared place differs as a float: a list and a longer one that begins
  // with it tie, and so do distinct integers that round to the same double.
  return std::strong_ordering::equal;
}

}  // namespace quorvel::comparison::text_numbers
