#include "detection/strict_json.hpp"

#include <charconv>
#include <cstdint>
#include <string>

namespace quorvel::detection {
namespace {

// Deeper texts count as not JSON rather than risk the stack.
constexpr int max_depth = 500;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<value::Value> document() {
    skip_space();
    auto v = read(0);
    if (!v) return std::nullopt;
    skip_space();
    if (pos_ != text_.size()) return std::nullopt;
    return v;
  }

 private:
  std::optional<value::Value> read(int depth) {
    if (depth > max_depth || pos_ >= text_.size()) return std::nullopt;
    switch (text_[pos_]) {
      case '{': return read_object(depth);
      case '[': return read_array(depth);
      case '"': {
        auto s = read_string();
        if (!s) return std::nullopt;
        return value::Value(std::move(*s));
      }
      case 't': return literal("true", value::Value(true));
      case 'f': return literal("false", value::Value(false));
      case 'n': return literal("null", value::Value());
      default: return read_number();
    }
  }

  std::optional<value::Value> literal(std::string_view word, value::Value v) {
    if (text_.substr(pos_, word.size()) != word) return std::nullopt;
    pos_ += word.size();
    return v;
  }

  std::optional<value::Value> read_object(int depth) {
    ++pos_;
    value::Object object;
    skip_space();
    if (consume('}')) return value::Value(std::move(object));
    while (true) {
      skip_space();
      if (pos_ >= text_.size() || text_[pos_] != '"') return std::nullopt;
      auto name = read_string();
      if (!name) return std::nullopt;
      skip_space();
      if (!consume(':')) return std::nullopt;
      skip_space();
      auto v = read(depth + 1);
      if (!v) return std::nullopt;
      object.insert(std::move(*name), std::move(*v));
      skip_space();
      if (consume('}')) return value::Value(std::move(object));
      if (!consume(',')) return std::nullopt;
    }
  }

  std::optional<value::Value> read_array(int depth) {
    ++pos_;
    value::Array array;
    skip_space();
    if (consume(']')) return value::Value(std::move(array));
    while (true) {
      skip_space();
      auto v = read(depth + 1);
      if (!v) return std::nullopt;
      array.push_back(std::move(*v));
      skip_space();
      if (consume(']')) return value::Value(std::move(array));
      if (!consume(',')) return std::nullopt;
    }
  }

  std::optional<std::string> read_string() {
    ++pos_;
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char e = text_[pos_++];
      switch (e) {
        case '"': case '\\': case '/': out.push_back(e); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': if (!read_escape(out)) return std::nullopt; break;
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<char32_t> hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, value, 16);
    if (ec != std::errc() || end != text_.data() + pos_ + 4) return std::nullopt;
    pos_ += 4;
    return static_cast<char32_t>(value);
  }

  bool read_escape(std::string& out) {
    auto first = hex4();
    if (!first) return false;
    char32_t cp = *first;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (text_.substr(pos_, 2) != "\\u") return false;
      pos_ += 2;
      auto second = hex4();
      if (!second || *second < 0xDC00 || *second > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  static void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  std::size_t digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ - start;
  }

  std::optional<value::Value> read_number() {
    const std::size_t start = pos_;
    consume('-');
    const std::size_t int_start = pos_;
    const std::size_t int_digits = digits();
    if (int_digits == 0 || (int_digits > 1 && text_[int_start] == '0')) return std::nullopt;
    bool integral = true;
    if (consume('.')) {
      integral = false;
      if (digits() == 0) return std::nullopt;
    }
    if (consume('e') || consume('E')) {
      integral = false;
      if (!consume('+')) consume('-');
      if (digits() == 0) return std::nullopt;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (integral) {
      if (text_[start] == '-') {
        std::int64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc()) return value::Value(number::Number::from_i64(v));
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc()) return value::Value(number::Number::from_u64(v));
      }
    }
    double d = 0;
    auto [end, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) {
      const std::string_view run(first, static_cast<std::size_t>(last - first));
      const std::size_t e = run.find_first_of("eE");
      const bool tiny = e != std::string_view::npos && e + 1 < run.size() && run[e + 1] == '-';
      d = tiny ? 0.0 : 1.7976931348623157e308;
      if (text_[start] == '-') d = -d;
    } else if (ec != std::errc() || end != last) return std::nullopt;
    auto n = number::Number::from_f64(d);
    if (!n) return std::nullopt;
    return value::Value(*n);
  }

  bool consume(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void skip_space() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<value::Value> read_strict_json(std::string_view text) { return Reader(text).document(); }

}  // namespace quorvel::detection
