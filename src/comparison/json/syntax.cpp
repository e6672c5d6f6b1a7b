/*
 * Reads JSON, with comments and trailing commas allowed, into a value tree in one pass, and notes
 * repeated names, numbers whose spelling must be kept and whether any leniency was used. The
 * parser is a recursive descent whose methods share one position, the failure fields and scratch
 * stacks that serve all open containers. A method that returns false has recorded the failure, and
 * document() makes the result from it. The functions at the end hold the token rules. Numbers pass
 * through a grammar check first, then become an integer if they fit and otherwise a double.
 */
#include "comparison/json/syntax.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "comparison/json/internal/place.hpp"
#include "comparison/json/internal/spelling_rule.hpp"
#include "encodings/utf8.hpp"
#include "value/json_string.hpp"
#include "value/json_writer.hpp"

namespace quorvel::comparison::json::syntax {

namespace {

using value::Array;
using value::Number;
using value::Object;
using value::Value;

// Runs at compile time. Lookups must cast to unsigned char first, since a plain char may be
// negative and would index outside the table.
constexpr auto byte_table(bool (*test)(unsigned char)) {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = test(static_cast<unsigned char>(c));
  return table;
}

// Bytes that end the fast scan of a string; non-ASCII bytes are checked as UTF-8.
constexpr auto string_stop =
    byte_table([](unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; });
// Letters are included so that a word such as `NaN` is taken, and refused, as one run.
constexpr auto scalar_bytes = byte_table([](unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
});

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The JSON number grammar over a whole run; tells whether it has a fraction or an exponent.
bool json_number_shape(std::string_view run, bool& integral) {
  std::size_t i = 0;
  const std::size_t n = run.size();
  if (i < n && run[i] == '-') ++i;
  if (i >= n || !is_digit(run[i])) return false;
  // A leading zero must stand alone. For `01` the scan stops at 1, and the final comparison with
  // the length of 2 refuses it.
  if (run[i] == '0') {
    ++i;
  } else {
    while (i < n && is_digit(run[i])) ++i;
  }
  integral = true;
  if (i < n && run[i] == '.') {
    integral = false;
    ++i;
    if (i >= n || !is_digit(run[i])) return false;
    while (i < n && is_digit(run[i])) ++i;
  }
  if (i < n && (run[i] == 'e' || run[i] == 'E')) {
    integral = false;
    ++i;
    if (i < n && (run[i] == '+' || run[i] == '-')) ++i;
    if (i >= n || !is_digit(run[i])) return false;
    while (i < n && is_digit(run[i])) ++i;
  }
  return i == n;
}

// The decimal exponent of the first significant digit of a valid, non-zero number run, saturated.
long long leading_exponent(std::string_view run) {
  std::size_t i = run[0] == '-' ? 1 : 0;
  long long before_point = 0;
  long long zeros_after_point = 0;
  bool seen_nonzero = false;
  bool fraction = false;
  for (; i < run.size() && run[i] != 'e' && run[i] != 'E'; ++i) {
    if (run[i] == '.') {
      fraction = true;
    } else if (!seen_nonzero && run[i] == '0') {
      if (fraction) ++zeros_after_point;
    } else {
      seen_nonzero = true;
      if (!fraction) ++before_point;
    }
  }
  long long exponent = 0;
  if (i < run.size()) {
    ++i;
    bool negative = false;
    if (run[i] == '+' || run[i] == '-') negative = run[i++] == '-';
    // The cap is applied at each digit, so an exponent of any length stays far from overflow.
    for (; i < run.size(); ++i) exponent = std::min(exponent * 10 + (run[i] - '0'), 1'000'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  // With digits before the point, `123e4` gives 4 + 3 - 1 = 6. Without them, `0.0012e5` has two
  // zeros after the point and gives 5 - 2 - 1 = 2, as the value is 1.2e2.
  return before_point > 0 ? exponent + before_point - 1 : exponent - zeros_after_point - 1;
}

// A run of the number grammar as a double: correctly rounded, beyond-range values saturated to
// the largest finite double and values too small for a double as zero, each with the run's sign.
double run_as_double(std::string_view run) {
  double d = 0.0;
  // from_chars does not depend on the locale. Out of range, it leaves d unchanged and does not
  // tell too large from too small.
  const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), d);
  (void)end;
  if (ec == std::errc()) return d;
  const bool negative = run[0] == '-';
  // Runs too large for a double have a leading exponent of at least 308 and those too small a
  // strongly negative one, so its sign is enough to tell them apart.
  if (leading_exponent(run) > 0) {
    const double max = std::numeric_limits<double>::max();
    return negative ? -max : max;
  }
  return negative ? -0.0 : 0.0;
}

// An integer run without fraction or exponent, when it fits one of the two integer forms.
std::optional<Number> integer_value(std::string_view run) {
  const bool negative = run[0] == '-';
  std::uint64_t magnitude = 0;
  for (std::size_t i = negative ? 1 : 0; i < run.size(); ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(run[i] - '0');
    // Tests before multiplying, so that the unsigned arithmetic cannot wrap around.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return Number::from_u64(magnitude);
  constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
  // An integer has no negative zero, so `-0` becomes a double to keep its sign.
  if (magnitude == 0) return Number::from_f64(-0.0);
  if (magnitude > most_negative) return std::nullopt;
  // 2^63 does not fit a signed 64-bit integer before it is negated, so the smallest value is
  // returned directly. One further, at -9223372036854775809, the run is left to the double form.
  if (magnitude == most_negative) return Number::from_i64(std::numeric_limits<std::int64_t>::min());
  return Number::from_i64(-static_cast<std::int64_t>(magnitude));
}

// What after_child() found: a further child follows, the container's bracket has been read, or the
// text is wrong and the failure is recorded.
enum class After { Another, Closed, Failed };

// Objects up to this many members find repeated names by a scan of their members.
constexpr std::size_t scan_limit = 32;

// Spellings are marked as removed and not erased, because ranges_ refers to them by index.
// document() leaves the marked ones out.
struct PendingSpelling {
  structured::NumberSpelling entry;
  bool removed = false;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<Read, Failure> document() {
    Read read;
    skip_gap();
    const Place root = Place::root();
    if (!value(read.value, 0, root)) return failure();
    skip_gap();
    if (pos_ != text_.size()) {
      fail_ = pos_;
      return failure();
    }
    read.duplicates = std::move(duplicates_);
    read.spellings.reserve(spellings_.size());
    for (auto& s : spellings_)
      if (!s.removed) read.spellings.push_back(std::move(s.entry));
    read.lenient = lenient_;
    return read;
  }

 private:
  std::unexpected<Failure> failure() const {
    return std::unexpected(Failure{too_deep_ ? std::nullopt : std::optional<std::size_t>(fail_), invalid_utf8_});
  }

  bool fail() {
    fail_ = pos_;
    return false;
  }

  bool at_end() const noexcept { return pos_ >= text_.size(); }
  char peek() const noexcept { return text_[pos_]; }

  // gap_end sets the flag and does not clear it, so one comment anywhere makes the whole reading
  // lenient.
  void skip_gap() { pos_ = gap_end(text_, pos_, lenient_); }

  bool value(Value& out, std::size_t depth, const Place& place) {
    if (at_end()) return fail();
    switch (peek()) {
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case '[': return array(out, depth, place);
      case '{': return object(out, depth, place);
      default: return scalar(out, place);
    }
  }

  // Copies the bytes as they are when there is nothing to decode, and otherwise finds the end
  // first and hands the quoted text to string_value(). Non-ASCII characters are checked on the way
  // and still count as plain.
  bool string(std::string& out) {
    const std::size_t open = pos_;
    const std::size_t n = text_.size();
    std::size_t i = open + 1;
    bool plain = true;
    while (true) {
      while (i < n && !string_stop[static_cast<unsigned char>(text_[i])]) ++i;
      if (i >= n) {
        pos_ = n;
        return fail();
      }
      const char c = text_[i];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) >= 0x80) {
        const auto step = encodings::utf8_step(text_, i);
        if (!step.valid) {
          invalid_utf8_ = true;
          pos_ = i;
          return fail();
        }
        i += step.length;
        continue;
      }
      // Reached for a backslash or a control character; string_value() decides later whether it is
      // allowed.
      plain = false;
      // An escaped non-ASCII byte is left to the UTF-8 check; the escape fails when decoded.
      i += c == '\\' && i + 1 < n && static_cast<unsigned char>(text_[i + 1]) < 0x80 ? 2 : 1;
    }
    pos_ = i + 1;
    if (plain) {
      out.assign(text_.data() + open + 1, i - open - 1);
      return true;
    }
    auto decoded = string_value(text_.substr(open, i + 1 - open));
    if (!decoded) {
      // pos_ is already past the string, so the opening quote is recorded directly.
      fail_ = open;
      return false;
    }
    out = std::move(*decoded);
    return true;
  }

  bool scalar(Value& out, const Place& place) {
    const std::size_t start = pos_;
    const std::size_t n = text_.size();
    while (pos_ < n && scalar_bytes[static_cast<unsigned char>(text_[pos_])]) ++pos_;
    const std::string_view run = text_.substr(start, pos_ - start);
    if (run == "true" || run == "false") {
      out = Value(run[0] == 't');
      return true;
    }
    if (run == "null") {
      out = Value();
      return true;
    }
    auto number = number_value(run);
    // pos_ is after the refused run here, so the recorded position is the run's end, not its
    // start.
    if (!number) return fail();
    // A number held as an integer is exact, so only doubles can need their spelling kept.
    if (number->is_f64() && rounded(run, *number)) spellings_.push_back({{place.pointer(), std::string(run)}});
    out = Value(*number);
    return true;
  }

  // Reads what stands after a child, up to the next child or past the closing bracket. The comma
  // operator in the failing returns records the position before the result is given.
  After after_child(char close) {
    skip_gap();
    if (at_end()) return fail(), After::Failed;
    const char c = peek();
    if (c == ',') {
      ++pos_;
      skip_gap();
      if (at_end()) return fail(), After::Failed;
      // A bracket straight after the comma, as in `[1,]`, closes the container but marks the text
      // as lenient.
      if (peek() == close) {
        lenient_ = true;
        ++pos_;
        return After::Closed;
      }
      return After::Another;
    }
    if (c == close) {
      ++pos_;
      return After::Closed;
    }
    return fail(), After::Failed;
  }

  // Opens a container at `depth`; false when the depth is too great or the text ends.
  bool open(std::size_t depth) {
    if (depth >= depth_limit) {
      too_deep_ = true;
      return fail();
    }
    ++pos_;
    skip_gap();
    return at_end() ? fail() : true;
  }

  // Items and members are gathered on scratch stacks shared by all open containers and moved
  // into storage of their exact size when the container closes: no growth, no spare room.
  bool array(Value& out, std::size_t depth, const Place& place) {
    if (!open(depth)) return false;
    if (peek() == ']') {
      ++pos_;
      out = Value(Array{});
      return true;
    }
    // Entries below base belong to arrays still open around this one and must stay untouched. The
    // item's index is therefore the stack's size less base.
    const std::size_t base = items_.size();
    while (true) {
      const Place item = Place::item(items_.size() - base, place);
      // The value is read into a local first, because nested arrays push to and cut back the same
      // stack while it is being read.
      Value v;
      if (!value(v, depth + 1, item)) return false;
      items_.push_back(std::move(v));
      const After next = after_child(']');
      if (next == After::Failed) return false;
      if (next == After::Closed) break;
    }
    Array items(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(base)),
                std::make_move_iterator(items_.end()));
    // Drops the moved-out items, so the enclosing array finds the stack as it left it. After a
    // failure nothing is cut back, since the whole reading ends.
    items_.resize(base);
    out = Value(std::move(items));
    return true;
  }

  bool object(Value& out, std::size_t depth, const Place& place) {
    if (!open(depth)) return false;
    if (peek() == '}') {
      ++pos_;
      out = Value(Object{});
      return true;
    }
    const std::size_t base = members_.size();
    const std::size_t ranges_base = ranges_.size();
    // Names are looked up by a scan of the scratch members; an object that grows past the scan
    // limit continues in a map with its position index.
    std::optional<Object> large;
    while (true) {
      // This also covers what follows a comma: after_child() does not check that a name comes
      // next.
      if (at_end() || peek() != '"') return fail();
      std::string name;
      if (!string(name)) return false;
      skip_gap();
      if (at_end() || peek() != ':') return fail();
      ++pos_;
      skip_gap();
      if (!member(large, base, std::move(name), ranges_base, depth, place)) return false;
      // Happens when the 33rd distinct member has been added. gathered() empties the scratch part,
      // and later members go straight into the map; ranges_ carries on unchanged, as both forms
      // keep the same member positions.
      if (!large && members_.size() - base > scan_limit) large = Object::from_distinct(gathered(members_, base));
      const After next = after_child('}');
      if (next == After::Failed) return false;
      if (next == After::Closed) break;
    }
    // The spellings themselves stay; they now belong to the range of the member that holds this
    // object.
    ranges_.resize(ranges_base);
    out = Value(large ? std::move(*large) : Object::from_distinct(gathered(members_, base)));
    return true;
  }

  // The scratch entries from `base` on, moved out into a vector of their exact size.
  template <typename T>
  static std::vector<T> gathered(std::vector<T>& scratch, std::size_t base) {
    std::vector<T> out(std::make_move_iterator(scratch.begin() + static_cast<std::ptrdiff_t>(base)),
                       std::make_move_iterator(scratch.end()));
    scratch.resize(base);
    return out;
  }

  // Reads one member's value; a repeated name replaces the earlier value at its position.
  bool member(std::optional<Object>& large, std::size_t base, std::string name, std::size_t ranges_base,
              std::size_t depth, const Place& parent) {
    // Spellings added from here on come from this member's value, however deeply nested.
    const std::size_t first_spelling = spellings_.size();
    std::optional<std::size_t> earlier;
    if (large) {
      earlier = large->position(name);
    } else {
      for (std::size_t i = base; i < members_.size(); ++i)
        if (members_[i].first == name) {
          earlier = i - base;
          break;
        }
    }
    const Place place = Place::member(name, parent);
    if (!earlier) {
      Value v;
      if (!value(v, depth + 1, place)) return false;
      if (large) large->push(std::move(name), std::move(v));
      else members_.emplace_back(std::move(name), std::move(v));
      // Must come after value(): nested objects use ranges_ too and cut it back when they close,
      // so the new entry lands at this member's own position.
      ranges_.emplace_back(first_spelling, spellings_.size());
      return true;
    }
    Value& kept = large ? large->at(*earlier).second : members_[base + *earlier].second;
    // Written out before the new value takes its place. For `{"a":1,"b":2,"a":3}` the record is
    // `a` with `1`, and the object ends as a = 3, b = 2. A third `a` would record `3`.
    duplicates_.push_back({place.path(), value::to_compact_json(kept)});
    // The replaced value's spellings go with it.
    auto& range = ranges_[ranges_base + *earlier];
    for (std::size_t i = range.first; i < range.second; ++i) spellings_[i].removed = true;
    // Reading may make members_ grow and leave `kept` dangling, which is why the slot is looked up
    // again afterwards.
    Value v;
    if (!value(v, depth + 1, place)) return false;
    (large ? large->at(*earlier).second : members_[base + *earlier].second) = std::move(v);
    ranges_[ranges_base + *earlier] = {first_spelling, spellings_.size()};
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  // The offset to report, kept apart from pos_ because an undecodable string is reported at its
  // start.
  std::size_t fail_ = 0;
  bool too_deep_ = false;
  bool invalid_utf8_ = false;
  bool lenient_ = false;
  std::vector<DuplicateKey> duplicates_;
  std::vector<PendingSpelling> spellings_;
  // For each member of the objects being read, the spellings its current value produced.
  std::vector<std::pair<std::size_t, std::size_t>> ranges_;
  // The items and members of the containers being read, innermost last.
  std::vector<Value> items_;
  std::vector<small_map::Member> members_;
};

}  // namespace

// Returns the offset of the first byte that is neither white space nor part of a comment. An
// unclosed block comment or a lone slash is not skipped: its offset is returned, and the caller
// then fails on the slash.
std::size_t gap_end(std::string_view text, std::size_t pos, bool& comment_seen) noexcept {
  const std::size_t n = text.size();
  while (pos < n) {
    const char c = text[pos];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      ++pos;
      continue;
    }
    if (c != '/' || pos + 1 >= n) return pos;
    if (text[pos + 1] == '/') {
      comment_seen = true;
      pos += 2;
      while (pos < n && text[pos] != '\n' && text[pos] != '\r') ++pos;
      continue;
    }
    if (text[pos + 1] != '*') return pos;
    comment_seen = true;
    if (n - pos - 2 < 2) return pos;
    const auto close = text.find("*/", pos + 2);
    if (close == std::string_view::npos) return pos;
    pos = close + 2;
  }
  return pos;
}

// Finds the offset just after the closing quote without judging escapes or UTF-8. A backslash
// takes the next byte with it, so `"a\"b"` ends at 6, and a backslash as the last byte gives
// nothing.
std::optional<std::size_t> string_end(std::string_view text, std::size_t open) noexcept {
  const std::size_t n = text.size();
  std::size_t i = open + 1;
  while (i < n) {
    const char c = text[i];
    if (c == '"') return i + 1;
    i += c == '\\' ? 2 : 1;
  }
  return std::nullopt;
}

bool is_scalar_byte(char c) noexcept { return scalar_bytes[static_cast<unsigned char>(c)]; }

std::expected<Read, Failure> read_value(std::string_view text) { return Parser(text).document(); }

std::optional<std::string> string_value(std::string_view quoted) { return value::read_json_string(quoted); }

std::optional<Number> number_value(std::string_view run) {
  bool integral = false;
  if (!json_number_shape(run, integral)) return std::nullopt;
  if (integral) {
    // An integer too large for both integer forms falls through to a double, as
    // 18446744073709551616 does.
    if (auto n = integer_value(run)) return n;
  }
  return Number::from_f64(run_as_double(run));
}

// Gives a value only for numbers too large for a double: `1e400` yields the largest finite double,
// while `1e-400`, which is too small, and numbers in range yield nothing.
std::optional<Number> beyond_double(std::string_view run) {
  bool integral = false;
  if (!json_number_shape(run, integral)) return std::nullopt;
  double d = 0.0;
  const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), d);
  (void)end;
  if (ec != std::errc::result_out_of_range || leading_exponent(run) <= 0) return std::nullopt;
  return Number::from_f64(run_as_double(run));
}

}  // namespace quorvel::comparison::json::syntax
