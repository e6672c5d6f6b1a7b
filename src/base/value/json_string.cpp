/*
 * Reads JSON string literals in a single pass that either builds the decoded text or only checks
 * it. Both public functions run the same `decode`, so they accept the same literals; a null `out`
 * skips the writing and no check. Bytes from 0x80 up pass through as they stand, without a test
 * that they form UTF-8.
 */
#include "base/value/json_string.hpp"

#include <cstdint>

#include "base/encodings/utf8.hpp"

namespace quorvel::value {

namespace {

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint32_t> hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int h = hex_value(s[i]);
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(h);
  }
  return v;
}

// Walks a JSON string literal; `out`, when given, receives its text. False where it does not read.
bool decode(std::string_view quoted, std::string* out) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  if (out) out->reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    // Plain characters go over in runs, not one by one.
    std::size_t run = i;
    while (run < body.size() && body[run] != '\\' && static_cast<unsigned char>(body[run]) >= 0x20) ++run;
    if (out) out->append(body.data() + i, run - i);
    i = run;
    if (i == body.size()) break;
    if (body[i] != '\\') return false;  // a raw control character
    // A backslash that ends the body has taken the closing quote as its own, as in "ends\".
    if (++i >= body.size()) return false;
    char simple = 0;
    switch (body[i]) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': {
        auto unit = hex4(body, i + 1);
        if (!unit) return false;
        // Leaves `i` on the last hex digit; the `++i` after the switch steps past it.
        i += 4;
        std::uint32_t cp = *unit;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i + 2 >= body.size() || body[i + 1] != '\\' || body[i + 2] != 'u') return false;
          auto low = hex4(body, i + 3);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
          i += 6;
          // Each surrogate carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        if (out) encodings::append_utf8(*out, static_cast<char32_t>(cp));
        break;
      }
      default: return false;
    }
    if (simple != 0 && out) *out += simple;
    ++i;
  }
  return true;
}

}  // namespace

std::optional<std::string> read_json_string(std::string_view quoted) {
  std::string out;
  if (!decode(quoted, &out)) return std::nullopt;
  return out;
}

bool is_json_string(std::string_view quoted) { return decode(quoted, nullptr); }

}  // namespace quorvel::value
