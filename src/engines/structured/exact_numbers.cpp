/*
 * Compares numbers by the decimal value they were written with instead of the double they were
 * read into. One table, filled from both sides' spelling lists, maps number nodes to their listed
 * text; the comparison and conversion functions look there first, then at the node's own spelling,
 * then at its stored number. A tolerance check goes from the most exact method to the least: equal
 * value, 128-bit integers, digit strings, and doubles last. The table is keyed by node address, so
 * both trees must stay in place while it is used.
 */
#include "engines/structured/exact_numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "engines/structured/internal/single_number.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/number_text.hpp"

namespace quorvel::comparison::structured {

namespace {

// Integers beyond this magnitude lose digits as doubles, so a description shows them as written.
constexpr std::uint64_t safe_integer_bound = std::uint64_t{1} << 53;

using encodings::is_ascii_digit;

// A spelling as a double: correctly rounded, beyond the range an infinity, below it zero.
std::optional<double> spelling_as_f64(std::string_view spelling) {
  double d = 0.0;
  const auto [end, ec] = std::from_chars(spelling.data(), spelling.data() + spelling.size(), d);
  if (end != spelling.data() + spelling.size()) return std::nullopt;
  if (ec == std::errc()) return d;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range: the canonical text tells overflow (a positive place of the first digit) from underflow.
  const std::string canonical = value::canonical_number(spelling);
  const bool negative = canonical.starts_with('-');
  const auto e = canonical.find('e');
  const std::size_t digits = e - (negative ? 1 : 0);
  // Adding the digit count to the exponent places the first digit: 1e400 gives 401, an overflow,
  // and 1e-400 gives -399, an underflow. from_chars leaves d untouched in both cases, so the
  // result has to be built here.
  const std::string place = value::shifted_integer(std::string_view(canonical).substr(e + 1), static_cast<std::int64_t>(digits));
  const bool overflow = !place.starts_with('-') && place != "0";
  const double magnitude = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

// A decimal integer text with optional sign, when it fits signed 128 bits.
std::optional<Int128> int128_of(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  Int128 v = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const int digit = c - '0';
    if (__builtin_mul_overflow(v, 10, &v)) return std::nullopt;
    // Digits of a negative number are subtracted as they come, so -2^127 is reached although its
    // magnitude does not fit.
    if (__builtin_add_overflow(v, negative ? -digit : digit, &v)) return std::nullopt;
  }
  return v;
}

// Multiplies the canonical digits by ten as often as the exponent says, so 1.5e1 becomes 15 with
// exponent 0 and gives 15. A fraction such as 1.25e1 keeps a negative exponent, whose minus sign
// fails the digit test.
std::optional<Int128> spelling_integer(std::string_view spelling) {
  const std::string canonical = value::canonical_number(spelling);
  std::string_view digits = canonical;
  std::string_view exponent_text = "0";
  if (const auto e = canonical.find('e'); e != std::string::npos) {
    digits = std::string_view(canonical).substr(0, e);
    exponent_text = std::string_view(canonical).substr(e + 1);
  }
  // At most ten digits keeps the accumulation below from overflowing 64 bits.
  if (exponent_text.empty() || exponent_text.size() > 10) return std::nullopt;
  std::uint64_t exponent = 0;
  for (char c : exponent_text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    exponent = exponent * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (exponent > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  auto v = int128_of(digits);
  if (!v) return std::nullopt;
  // A huge exponent costs little: zero stops at once, and anything else overflows within 39
  // rounds.
  for (std::uint64_t i = 0; i < exponent && *v != 0; ++i)
    if (__builtin_mul_overflow(*v, 10, &*v)) return std::nullopt;
  return v;
}

// Whole numbers longer than this many digits are left to their doubles: their text would be
// made of zeros written out from an exponent.
constexpr std::size_t longest_whole_digits = 4096;

// The digits (with "-" when negative) of a recorded spelling that names a whole number, written
// out in full; none for fractions and beyond `longest_whole_digits`.
std::optional<std::string> whole_spelling_digits(std::string_view spelling) {
  const std::string canonical = value::canonical_number(spelling);
  const std::size_t e = canonical.find('e');
  if (e == std::string::npos) return canonical;  // "0"
  const std::string_view exponent_text = std::string_view(canonical).substr(e + 1);
  if (exponent_text.empty() || exponent_text.size() > 5 || !std::ranges::all_of(exponent_text, [](char c) { return is_ascii_digit(c); }))
    return std::nullopt;
  std::size_t exponent = 0;
  for (char c : exponent_text) exponent = exponent * 10 + static_cast<std::size_t>(c - '0');
  // Checked before the zeros are appended, so 1e99999 is refused without building its text, while
  // 1.5e40 becomes 15 and 39 zeros.
  if (e + exponent > longest_whole_digits) return std::nullopt;
  std::string out = canonical.substr(0, e);
  out.append(exponent, '0');
  return out;
}

}  // namespace

std::string_view ExactNumbers::spelling(const value::Node& node) const noexcept {
  if (!spellings_.empty()) {
    if (const auto found = spellings_.find(&node); found != spellings_.end()) return found->second;
  }
  return node.spelling();
}

// Follows one token per round from the root; an empty pointer is the root itself, and a token that
// meets a scalar ends in null.
const value::Node* value_at_pointer(const value::Node& root, std::string_view pointer) {
  const value::Node* at = &root;
  while (!pointer.empty()) {
    if (pointer[0] != '/') return nullptr;
    pointer.remove_prefix(1);
    const auto end = pointer.find('/');
    const std::string_view raw = pointer.substr(0, end);
    pointer = end == std::string_view::npos ? std::string_view() : pointer.substr(end);
    std::string token;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // One pass from left to right, so ~01 becomes ~1 and is not unescaped again into a slash.
      // Any other tilde is kept as it stands.
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token += raw[++i] == '0' ? '~' : '/';
      } else {
        token += raw[i];
      }
    }
    if (at->is_object()) {
      at = at->get(token);
    } else if (at->is_array()) {
      // An index has one form only: 0 is accepted, 01 is not, and the parse below also refuses
      // signs, trailing characters and numbers too large for size_t.
      if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
      std::size_t index = 0;
      const auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
      if (ec != std::errc() || p != token.data() + token.size()) return nullptr;
      at = at->at(index);
    } else {
      return nullptr;
    }
    if (!at) return nullptr;
  }
  return at;
}

ExactNumbers exact_numbers_at(const value::Node& left, const value::SpellingTable& left_spellings,
                              const value::Node& right, const value::SpellingTable& right_spellings) {
  ExactNumbers table;
  for (const auto* side : {&left_spellings, &right_spellings}) {
    const value::Node& root = side == &left_spellings ? left : right;
    for (const value::NumberSpelling& entry : *side) {
      const value::Node* node = value_at_pointer(root, entry.pointer);
      if (!node || !node->is_number()) continue;
      table.spellings_[node] = entry.spelling;
    }
  }
  return table;
}

bool numbers_equal_by_value(const value::Node& a, const value::Node& b, const ExactNumbers& table) {
  const std::string_view sa = table.spelling(a);
  const std::string_view sb = table.spelling(b);
  // Plain numbers that match need no text. A mismatch is not yet a difference, since 1 and 1.0 may
  // be held in different forms, so it falls through to the canonical texts.
  if (sa.empty() && sb.empty() && a.as_number() == b.as_number()) return true;
  const std::string ta = !sa.empty() ? std::string(sa) : value::json_number_text(a.as_number());
  const std::string tb = !sb.empty() ? std::string(sb) : value::json_number_text(b.as_number());
  return ta == tb || value::canonical_number(ta) == value::canonical_number(tb);
}

bool numbers_alike(const value::Node& a, const value::Node& b, const domain::StructuredCompareOptions& options,
                   const ExactNumbers& table) {
  if (numbers_equal(a, b, table)) return true;
  const double tolerance = options.numeric_tolerance;
  // Written as a negation so that a NaN tolerance is refused along with zero and negative ones.
  if (!(tolerance > 0)) return false;
  const auto ia = exact_integer(a, table);
  const auto ib = exact_integer(b, table);
  // Exact integers by their exact difference (one beyond 128 bits is never within), others by
  // their doubles with a rounding allowance.
  if (ia && ib) return text_numbers::numbers_alike({ia, 0.0, {}}, {ib, 0.0, {}}, tolerance);
  // A whole number beyond 128 bits is still exact: digit arithmetic, never doubles.
  if (ia || ib || !table.spelling(a).empty() || !table.spelling(b).empty()) {
    const auto whole = [&](const value::Node& n, const std::optional<Int128>& exact) -> std::optional<std::string> {
      if (const std::string_view s = table.spelling(n); !s.empty()) return whole_spelling_digits(s);
      if (exact) return value::json_number_text(n.as_number());
      return std::nullopt;
    };
    const auto wa = whole(a, ia);
    const auto wb = whole(b, ib);
    // 1e400 and 2e400 arrive here: as doubles both would be infinity, as digits their difference
    // is seen to exceed a tolerance of 1e300.
    if (wa && wb) return text_numbers::integer_texts_within(*wa, *wb, tolerance);
  }
  const auto da = number_as_f64(a, table);
  const auto db = number_as_f64(b, table);
  // Infinities have no usable difference, so a pair with a number past the double range is alike
  // only if an earlier step said so.
  if (!da || !db || !std::isfinite(*da) || !std::isfinite(*db)) return false;
  return text_numbers::numbers_alike({std::nullopt, *da, {}}, {std::nullopt, *db, {}}, tolerance);
}

// Once the number is taken out, the remaining wording must be just its marker; "3.0 m" leaves a
// unit behind and gives none.
std::optional<text_numbers::Number> single_number(std::string_view text) {
  auto taken = text_numbers::numbers_taken_out(encodings::trim(text));
  if (taken.numbers.size() != 1 || taken.wording.size() != 1 || taken.wording[0] != text_numbers::NUMBER_MARK)
    return std::nullopt;
  return taken.numbers[0];
}

bool number_texts_alike(std::string_view left, std::string_view right, double tolerance) {
  if (!(tolerance > 0)) return false;
  const auto a = single_number(left);
  if (!a) return false;
  const auto b = single_number(right);
  return b && text_numbers::numbers_alike(*a, *b, tolerance);
}

// Both bounds are exclusive, so 9007199254740992 gives false and 9007199254740993 true; a number
// held as a double gives false.
bool beyond_safe_integer(const value::Number& n) {
  if (n.is_u64()) return n.raw_u64() > safe_integer_bound;
  if (n.is_i64()) return n.raw_i64() < -static_cast<std::int64_t>(safe_integer_bound);
  return false;
}

bool needs_exact_description(const value::Node& n, const ExactNumbers& table) {
  return !table.spelling(n).empty() || beyond_safe_integer(n.as_number());
}

std::string number_spelling(const value::Node& n, const ExactNumbers& table) {
  if (const std::string_view s = table.spelling(n); !s.empty()) return std::string(s);
  return value::json_number_text(n.as_number());
}

std::optional<double> number_as_f64(const value::Node& n, const ExactNumbers& table) {
  if (!n.is_number()) return std::nullopt;
  if (const std::string_view s = table.spelling(n); !s.empty()) return spelling_as_f64(s);
  return n.as_number().as_f64();
}

// A recorded spelling decides alone, so a spelled fraction gives none without a look at the stored
// number. An unspelled double gives none even when it is whole.
std::optional<Int128> exact_integer(const value::Node& n, const ExactNumbers& table) {
  if (!n.is_number()) return std::nullopt;
  if (const std::string_view s = table.spelling(n); !s.empty()) return spelling_integer(s);
  const value::Number number = n.as_number();
  if (number.is_u64()) return static_cast<Int128>(number.raw_u64());
  if (number.is_i64()) return static_cast<Int128>(number.raw_i64());
  return std::nullopt;
}

std::string json_spelling(std::string_view spelling) {
  const std::string_view trimmed = encodings::trim(spelling);
  if (value::is_json_number(trimmed)) return std::string(trimmed);
  std::string canonical = value::canonical_number(trimmed);
  // Cuts a zero exponent only, so +5 ends as 5, while an exponent such as e10 does not match.
  if (canonical.ends_with("e0")) canonical.resize(canonical.size() - 2);
  return canonical;
}

}  // namespace quorvel::comparison::structured
