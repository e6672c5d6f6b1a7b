#include "errors/lossy_text.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace quorvel::errors {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the valid sequence at `i`, or 0 with `bad` set to the maximal invalid subpart.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t lead = byte(i);
  std::size_t need = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) need = 1;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  std::size_t k = i + 1;
  for (std::size_t n = 0; n < need; ++n, ++k) {
    if (k >= s.size() || byte(k) < low || byte(k) > high) {
      bad = k - i;
      return 0;
    }
    low = 0x80;
    high = 0xBF;
  }
  return need + 1;
}

// The code point of a valid sequence.
char32_t decode(std::string_view s, std::size_t i, std::size_t len) {
  auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<std::uint8_t>(s[k])); };
  if (len == 1) return byte(i);
  char32_t c = byte(i) & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
  return c;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    std::size_t bad = 0;
    std::size_t len = sequence_length(bytes, i, bad);
    if (len == 0) {
      out.append(replacement);
      i += bad;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string lossy_path(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string quoted_literal(std::string_view raw) {
  std::string text = lossy_utf8(raw);
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t bad = 0;
    std::size_t len = static_cast<std::uint8_t>(text[i]) < 0x80 ? 1 : sequence_length(text, i, bad);
    char32_t c = decode(text, i, len);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else out.append(text, i, len);
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace quorvel::errors
