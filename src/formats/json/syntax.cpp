#include "formats/json/syntax.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "formats/json/internal/place.hpp"
#include "formats/json/internal/spelling_rule.hpp"
#include "formats/json/tokenizer.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/value/json_string.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/same_text.hpp"
#include "base/value/tree_bridge.hpp"

namespace quorvel::comparison::json::syntax {

namespace {

using value::Array;
using value::Number;
using value::Object;
using value::Value;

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
    for (; i < run.size(); ++i) exponent = std::min(exponent * 10 + (run[i] - '0'), 1'000'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  return before_point > 0 ? exponent + before_point - 1 : exponent - zeros_after_point - 1;
}

// A run of the number grammar as a double: correctly rounded, beyond-range values saturated to
// the largest finite double and values too small for a double as zero, each with the run's sign.
double run_as_double(std::string_view run) {
  double d = 0.0;
  const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), d);
  (void)end;
  if (ec == std::errc()) return d;
  const bool negative = run[0] == '-';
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
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return Number::from_u64(magnitude);
  constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
  if (magnitude == 0) return Number::from_f64(-0.0);
  if (magnitude > most_negative) return std::nullopt;
  if (magnitude == most_negative) return Number::from_i64(std::numeric_limits<std::int64_t>::min());
  return Number::from_i64(-static_cast<std::int64_t>(magnitude));
}

// The scan of a run that is one whole JSON number.
std::optional<NumberScan> whole_number(std::string_view run) {
  const NumberScan scan = scan_number(run, 0);
  if (!scan.valid || scan.end != run.size()) return std::nullopt;
  return scan;
}

// Objects up to this many members find repeated names by a scan of their members; larger ones
// keep an index of their names while they are read.
constexpr std::size_t scan_limit = 32;

struct PendingSpelling {
  value::NumberSpelling entry;
  bool removed = false;
};

// The heap tree reader, which feeds the engines that still take `Value` without the arena tree
// in between; it goes with the heap tree.
class HeapParser {
 public:
  explicit HeapParser(std::string_view text) : text_(text), tokens_(text) {}

  std::expected<Read, Failure> document() {
    Read read;
    if (!value(tokens_.next(), read.value, Place::root()) || tokens_.next().kind != TokenKind::End)
      return std::unexpected(tokens_.failure());
    read.duplicates = std::move(duplicates_);
    read.spellings.reserve(spellings_.size());
    for (auto& s : spellings_)
      if (!s.removed) read.spellings.push_back(std::move(s.entry));
    read.lenient = tokens_.lenient();
    return read;
  }

 private:
  bool value(const Token& token, Value& out, const Place& place) {
    switch (token.kind) {
      case TokenKind::String: {
        std::string s;
        if (!tokens_.decode(token, s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case TokenKind::Number: number(token, out, place); return true;
      case TokenKind::True: out = Value(true); return true;
      case TokenKind::False: out = Value(false); return true;
      case TokenKind::Null: out = Value(); return true;
      case TokenKind::ArrayOpen: return array(out, place);
      case TokenKind::ObjectOpen: return object(out, place);
      default: return false;
    }
  }

  void number(const Token& token, Value& out, const Place& place) {
    const std::string_view run = text_.substr(token.start, token.end - token.start);
    const Number n = number_of(run, token.flag);
    if (n.is_f64() && rounded(run, n)) spellings_.push_back({{place.pointer(), std::string(run)}});
    out = Value(n);
  }

  // Items and members are gathered on scratch stacks shared by all open containers and moved
  // into storage of their exact size when the container closes: no growth, no spare room.
  bool array(Value& out, const Place& place) {
    const std::size_t base = items_.size();
    for (Token token = tokens_.next(); token.kind != TokenKind::ArrayClose; token = tokens_.next()) {
      Value v;
      if (!value(token, v, Place::item(items_.size() - base, place))) return false;
      items_.push_back(std::move(v));
    }
    out = Value(gathered(items_, base));
    return true;
  }

  bool object(Value& out, const Place& place) {
    const std::size_t base = members_.size();
    const std::size_t ranges_base = ranges_.size();
    // Names are looked up by a scan of the scratch members; an object that grows past the scan
    // limit continues in a map with its position index.
    std::optional<Object> large;
    for (Token token = tokens_.next(); token.kind != TokenKind::ObjectClose; token = tokens_.next()) {
      std::string name;
      if (token.kind != TokenKind::Name || !tokens_.decode(token, name)) return false;
      if (!member(large, base, std::move(name), ranges_base, place)) return false;
      if (!large && members_.size() - base > scan_limit) large = Object::from_distinct(gathered(members_, base));
    }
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
              const Place& parent) {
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
      if (!value(tokens_.next(), v, place)) return false;
      if (large) large->push(std::move(name), std::move(v));
      else members_.emplace_back(std::move(name), std::move(v));
      ranges_.emplace_back(first_spelling, spellings_.size());
      return true;
    }
    Value& kept = large ? large->at(*earlier).second : members_[base + *earlier].second;
    duplicates_.push_back({place.path(), value::to_compact_json(kept)});
    // The replaced value's spellings go with it.
    auto& range = ranges_[ranges_base + *earlier];
    for (std::size_t i = range.first; i < range.second; ++i) spellings_[i].removed = true;
    Value v;
    if (!value(tokens_.next(), v, place)) return false;
    (large ? large->at(*earlier).second : members_[base + *earlier].second) = std::move(v);
    ranges_[ranges_base + *earlier] = {first_spelling, spellings_.size()};
    return true;
  }

  std::string_view text_;
  Tokenizer<Dialect::Jsonc> tokens_;
  std::vector<DuplicateKey> duplicates_;
  std::vector<PendingSpelling> spellings_;
  // For each member of the objects being read, the spellings its current value produced.
  std::vector<std::pair<std::size_t, std::size_t>> ranges_;
  // The items and members of the containers being read, innermost last.
  std::vector<Value> items_;
  std::vector<value::Member> members_;
};


// Reads a document straight into an arena tree as its tokens arrive; texts that need no decoding
// go from the source to the arena without a copy in between. A token's text is used before the
// next token is asked for, so that a windowed source may drop it; names that must last (in the
// places of duplicates and in the index of a large object) are the tree's stored ones.
class Parser {
 public:
  explicit Parser(std::string_view text) : tokens_(text) {}
  explicit Parser(TextSupply& supply) : tokens_(supply) {}

  std::expected<DocumentRead, Failure> document() {
    if (!value(tokens_.next(), Place::root()) || tokens_.next().kind != TokenKind::End)
      return std::unexpected(tokens_.failure());
    DocumentRead read;
    read.document = builder_.finish();
    read.duplicates = std::move(duplicates_);
    read.lenient = tokens_.lenient();
    return read;
  }

 private:
  bool value(const Token& token, const Place& place) {
    switch (token.kind) {
      case TokenKind::String: {
        const auto text = text_of(token);
        if (!text) return false;
        builder_.string(*text);
        return true;
      }
      case TokenKind::Number: number(token); return true;
      case TokenKind::True: builder_.boolean(true); return true;
      case TokenKind::False: builder_.boolean(false); return true;
      case TokenKind::Null: builder_.null(); return true;
      case TokenKind::ArrayOpen: return array(place);
      case TokenKind::ObjectOpen: return object(place);
      default: return false;
    }
  }

  // A string's or name's text: a view into the source when it needs no decoding.
  std::optional<std::string_view> text_of(const Token& token) {
    if (!token.flag) return tokens_.text().substr(token.start + 1, token.end - token.start - 2);
    if (!tokens_.decode(token, decoded_)) return std::nullopt;
    return std::string_view(decoded_);
  }

  void number(const Token& token) {
    const std::string_view run = tokens_.text().substr(token.start, token.end - token.start);
    const Number n = number_of(run, token.flag);
    if (n.is_f64() && rounded(run, n)) builder_.number(n, run);
    else builder_.number(n);
  }

  // Each token is a new variable, built where it lives: assigned to one declared before, it would
  // be copied through a stack slot written in parts, which stalls.
  bool array(const Place& place) {
    builder_.begin_array();
    for (std::size_t index = 0;; ++index) {
      const Token token = tokens_.next();
      if (token.kind == TokenKind::ArrayClose) break;
      if (!value(token, Place::item(index, place))) return false;
    }
    builder_.end();
    return true;
  }

  bool object(const Place& place) {
    builder_.begin_object();
    std::unordered_map<std::string_view, std::size_t> index;  // filled once past the scan limit
    std::string decoded_name;  // a name that needed decoding, kept while its value is read
    while (true) {
      const Token token = tokens_.next();
      if (token.kind == TokenKind::ObjectClose) break;
      if (token.kind != TokenKind::Name) return false;
      std::string_view name = tokens_.text().substr(token.start + 1, token.end - token.start - 2);
      if (token.flag) {
        if (!tokens_.decode(token, decoded_name)) return false;
        name = decoded_name;
      }
      const auto members = builder_.open_members();
      std::optional<std::size_t> earlier;
      if (members.size() <= scan_limit) {
        for (std::size_t i = 0; i < members.size(); ++i)
          if (value::same_text(members[i].name(), name)) {
            earlier = i;
            break;
          }
      } else {
        if (index.empty())
          for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].name(), i);
        if (const auto found = index.find(name); found != index.end()) earlier = found->second;
      }
      if (earlier) {
        name = members[*earlier].name();
        // The replaced value is described as the heap tree writes it, without its numbers' spellings.
        duplicates_.push_back({Place::member(name, place).path(),
                               value::to_compact_json(value::to_value(members[*earlier].value))});
        builder_.replace(*earlier);
      } else {
        builder_.name(name);
        name = builder_.pending_name();
      }
      if (!value(tokens_.next(), Place::member(name, place))) return false;
      // Names met past the scan limit join the index with their stored text.
      if (!earlier && !index.empty()) {
        const auto now = builder_.open_members();
        index.emplace(now.back().name(), now.size() - 1);
      }
    }
    builder_.end();
    return true;
  }

  Tokenizer<Dialect::Jsonc> tokens_;
  value::TreeBuilder builder_;
  std::vector<DuplicateKey> duplicates_;
  std::string decoded_;  // the last decoded string or name
};

}  // namespace

std::expected<DocumentRead, Failure> read_document(std::string_view text) { return Parser(text).document(); }

std::expected<DocumentRead, Failure> read_document(TextSupply& supply) { return Parser(supply).document(); }

std::expected<Read, Failure> read_value(std::string_view text) { return HeapParser(text).document(); }

std::optional<std::string> string_value(std::string_view quoted) { return value::read_json_string(quoted); }

Number number_of(std::string_view run, bool integral) {
  if (integral) {
    if (auto n = integer_value(run)) return *n;
  }
  return *Number::from_f64(run_as_double(run));
}

std::optional<Number> number_value(std::string_view run) {
  const auto scan = whole_number(run);
  if (!scan) return std::nullopt;
  return number_of(run, scan->integral);
}

std::optional<Number> beyond_double(std::string_view run) {
  if (!whole_number(run)) return std::nullopt;
  double d = 0.0;
  const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), d);
  (void)end;
  if (ec != std::errc::result_out_of_range || leading_exponent(run) <= 0) return std::nullopt;
  return Number::from_f64(run_as_double(run));
}

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t position) {
  const auto at = encodings::line_and_column(text, position, encodings::InvalidBytes::LeadBytes);
  return {at.line, at.column};
}

std::pair<std::size_t, std::size_t> Failure::line_and_column(std::string_view text) const {
  return syntax::line_and_column(text, position);
}

}  // namespace quorvel::comparison::json::syntax
