#include "base/value/json_writer.hpp"

#include "base/file_io/huge_pages.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/value/number_text.hpp"

namespace quorvel::value {

namespace {

// Plain notation is used for doubles whose first digit has a decimal exponent in this range.
constexpr int plain_exponent_min = -5;
constexpr int plain_exponent_max = 15;

constexpr char hex_digits[] = "0123456789abcdef";

// Bytes that cannot appear as they are inside a JSON string.
constexpr bool needs_escape(unsigned char c) noexcept { return c < 0x20 || c == '"' || c == '\\'; }

// C1 controls are U+0080 to U+009F: in UTF-8 the byte C2 and then 80 to 9F.
constexpr unsigned char c1_lead = 0xC2;
constexpr bool is_c1_trail(unsigned char c) noexcept { return c >= 0x80 && c <= 0x9F; }

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      const char escaped[6] = {'\\', 'u', '0', '0', hex_digits[c >> 4], hex_digits[c & 0xF]};
      out.append(escaped, 6);
    }
  }
}

template <typename Integer>
void append_integer(std::string& out, Integer i) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, i);
  (void)ec;  // 24 bytes hold every 64-bit integer
  out.append(buffer, end);
}

void append_double(std::string& out, double d) {
  if (d == 0.0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  const ShortestDigits shortest = shortest_digits(d);
  if (shortest.negative) out += '-';
  const int exponent = shortest.exponent;
  if (exponent < plain_exponent_min || exponent > plain_exponent_max) {
    append_mantissa(out, shortest.text());
    out += exponent < 0 ? "e-" : "e+";
    append_integer(out, exponent < 0 ? -exponent : exponent);
    return;
  }
  append_plain_digits(out, shortest.text(), exponent, true);
}

void append_indent(std::string& out, std::size_t depth) { out.append(depth * 2, ' '); }

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == c1_lead && i + 1 < text.size() && is_c1_trail(static_cast<unsigned char>(text[i + 1]))) {
      // A C1 control (U+0080 to U+009F) acts on a terminal that shows the JSON: escaped too.
      out.append(text.data() + start, i - start);
      append_escape(out, static_cast<unsigned char>(text[i + 1]));
      start = i + 2;
      ++i;
      continue;
    }
    if (!needs_escape(c)) continue;
    out.append(text.data() + start, i - start);
    append_escape(out, c);
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

void append_json_number(std::string& out, const Number& n) {
  switch (n.form()) {
    case Number::Form::Unsigned: append_integer(out, n.raw_u64()); return;
    case Number::Form::Signed: append_integer(out, n.raw_i64()); return;
    case Number::Form::Double: append_double(out, n.raw_f64()); return;
  }
}

std::string json_number_text(const Number& n) {
  std::string out;
  append_json_number(out, n);
  return out;
}

namespace {

// Never the start of a decoded text: it is not UTF-8.
constexpr std::string_view exact_number_mark("\xFF\xFE\0exact number\0", 16);

bool json_digits(std::string_view s, std::size_t& i) {
  const std::size_t from = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i > from;
}

}  // namespace

bool is_json_number(std::string_view s) noexcept {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') ++i;
  else if (i >= s.size() || s[i] < '1' || s[i] > '9' || !json_digits(s, i)) return false;
  if (i < s.size() && s[i] == '.' && !json_digits(s, ++i)) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!json_digits(s, i)) return false;
  }
  return i == s.size();
}

Value exact_number(std::string_view spelling) {
  std::string text(exact_number_mark);
  text.append(spelling);
  return Value(std::move(text));
}

namespace {

// The spelling an exact number's string value carries; none for every other text.
std::optional<std::string_view> exact_spelling_in(std::string_view text) noexcept {
  if (!text.starts_with(exact_number_mark)) return std::nullopt;
  const std::string_view spelling = text.substr(exact_number_mark.size());
  if (!is_json_number(spelling)) return std::nullopt;
  return spelling;
}

}  // namespace

std::optional<std::string_view> exact_number_spelling(const Value& v) noexcept {
  const std::string* s = v.if_string();
  if (!s) return std::nullopt;
  return exact_spelling_in(*s);
}

namespace {

// A string value: an exact number's spelling bare, every other text as a JSON string.
void append_string_value(std::string& out, std::string_view text) {
  if (const auto spelling = exact_spelling_in(text)) out += *spelling;
  else append_json_string(out, text);
}

// Scalars are written alike in both layouts; returns false for containers.
bool append_scalar(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return true;
    case Kind::Boolean: out += v.as_bool() ? "true" : "false"; return true;
    case Kind::Number: append_json_number(out, v.as_number()); return true;
    case Kind::String: append_string_value(out, v.as_string()); return true;
    case Kind::Array:
    case Kind::Object: return false;
  }
  return false;
}

}  // namespace

void append_compact_json(std::string& out, const Value& v) {
  if (append_scalar(out, v)) return;
  if (const Array* items = v.if_array()) {
    out += '[';
    bool first = true;
    for (const Value& item : *items) {
      if (!first) out += ',';
      first = false;
      append_compact_json(out, item);
    }
    out += ']';
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& [name, member] : v.as_object()) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, name);
    out += ':';
    append_compact_json(out, member);
  }
  out += '}';
}

namespace {

class NoHooks final : public PrettyHooks {
 public:
  bool write_number(std::string&, const Value&) override { return false; }
  void member_name(std::string_view) override {}
};

}  // namespace

void append_pretty_json(std::string& out, const Value& v, std::size_t depth) {
  NoHooks none;
  append_pretty_json(out, v, depth, none);
}

void append_pretty_json(std::string& out, const Value& v, std::size_t depth, PrettyHooks& hooks) {
  if (v.is_number() && hooks.write_number(out, v)) return;
  if (append_scalar(out, v)) return;
  if (const Array* items = v.if_array()) {
    PrettyArray array(out, depth);
    for (const Value& item : *items) append_pretty_json(out, item, array.item(), hooks);
    array.close();
    return;
  }
  PrettyObject object(out, depth);
  for (const auto& [name, member] : v.as_object()) {
    hooks.member_name(name);
    append_pretty_json(out, member, object.member(name), hooks);
  }
  object.close();
}

PrettyContainer::PrettyContainer(std::string& out, std::size_t depth, char open) : out_(out), depth_(depth) {
  out_ += open;
}

namespace {

// A member or item rarely writes more than this before the next one makes room again.
constexpr std::size_t usual_entry = 4096;

}  // namespace

std::size_t PrettyContainer::next() {
  // A long indented text grows on huge pages: doubling through ordinary blocks would first touch
  // each of their small pages, which costs more than the writing.
  file_io::make_room_on_huge_pages(out_, usual_entry);
  out_ += first_ ? "\n" : ",\n";
  first_ = false;
  append_indent(out_, depth_ + 1);
  return depth_ + 1;
}

void PrettyContainer::close_with(char close) {
  // An empty container stays on its line.
  if (!first_) {
    out_ += '\n';
    append_indent(out_, depth_);
  }
  out_ += close;
}

std::size_t PrettyObject::member(std::string_view name) {
  next();
  append_json_string(out_, name);
  out_ += ": ";
  return depth_ + 1;
}

void PrettyObject::value(std::string_view name, const Value& v) { append_pretty_json(out_, v, member(name)); }

void PrettyObject::text(std::string_view name, std::string_view text) {
  member(name);
  append_string_value(out_, text);
}

void PrettyObject::number(std::string_view name, const Number& n) {
  member(name);
  append_json_number(out_, n);
}

void PrettyObject::null(std::string_view name) {
  member(name);
  out_ += "null";
}

std::string to_compact_json(const Value& v) {
  std::string out;
  append_compact_json(out, v);
  return out;
}

std::string to_pretty_json(const Value& v) {
  std::string out;
  append_pretty_json(out, v);
  return out;
}

}  // namespace quorvel::value
