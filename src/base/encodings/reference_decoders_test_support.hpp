#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/encodings/utf8.hpp"

// Test support: the decoders as the Encoding Standard writes them, a byte or a code unit at a
// time, and random text to feed them, so that the fast paths can be checked against them.
namespace quorvel::encodings::testing {

struct ReferenceDecoded {
  std::string text;
  std::uint64_t replaced_bytes = 0;
  std::size_t first_error = std::string_view::npos;  // where the first replaced bytes begin
};

inline ReferenceDecoded reference_utf8(std::string_view bytes) {
  ReferenceDecoded out;
  std::size_t needed = 0;
  std::size_t seen = 0;
  char32_t code_point = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  std::size_t start = 0;  // where the sequence being read began
  const auto error = [&](std::size_t from, std::size_t length) {
    out.text += replacement_character;
    out.replaced_bytes += length;
    if (out.first_error == std::string_view::npos) out.first_error = from;
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (needed == 0) {
      start = i++;
      if (b < 0x80) {
        out.text.push_back(static_cast<char>(b));
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        code_point = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        code_point = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = b & 0x7;
      } else {
        error(start, 1);
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The byte is read again as the start of what follows.
      error(start, i - start);
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (b & 0x3F);
    ++i;
    if (++seen == needed) {
      append_utf8(out.text, code_point);
      needed = seen = 0;
    }
  }
  if (needed != 0) error(start, bytes.size() - start);
  return out;
}

// One code unit at a time, a lead surrogate waiting for its trail. Without final_input, what
// the end cuts off is left for more input to come.
inline ReferenceDecoded reference_utf16(std::string_view bytes, bool big_endian, bool final_input = true) {
  ReferenceDecoded out;
  std::optional<char16_t> lead;
  const auto error = [&](std::size_t from, std::size_t length) {
    out.text += replacement_character;
    out.replaced_bytes += length;
    if (out.first_error == std::string_view::npos) out.first_error = from;
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<std::uint8_t>(bytes[i]);
    const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
    const auto unit = static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first);
    if (lead) {
      const char16_t waiting = *lead;
      lead.reset();
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out.text, 0x10000 + ((char32_t(waiting) - 0xD800) << 10) + (char32_t(unit) - 0xDC00));
        continue;
      }
      error(i - 2, 2);  // this unit is read again on its own
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      error(i, 2);
    } else {
      append_utf8(out.text, unit);
    }
  }
  if (!final_input) return out;
  if (lead) {
    error(i - 2, bytes.size() - (i - 2));  // the lead and any odd byte: one error
  } else if (i < bytes.size()) {
    error(i, 1);
  }
  return out;
}

// Deterministic random numbers for generated inputs.
class TestRandom {
 public:
  explicit TestRandom(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// Valid UTF-8 of about `size` bytes: ASCII runs and characters of every length, surrogate
// neighbours and the largest code points included.
inline std::string random_utf8(TestRandom& random, std::size_t size) {
  static constexpr char32_t edges[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
  std::string out;
  while (out.size() < size) {
    switch (random.below(8)) {
      case 0: out.append(1 + random.below(40), static_cast<char>('a' + random.below(26))); break;
      case 1: append_utf8(out, static_cast<char32_t>(0x80 + random.below(0x800 - 0x80))); break;
      case 2: append_utf8(out, static_cast<char32_t>(0x800 + random.below(0xD800 - 0x800))); break;
      case 3: append_utf8(out, static_cast<char32_t>(0xE000 + random.below(0x10000 - 0xE000))); break;
      case 4: append_utf8(out, static_cast<char32_t>(0x10000 + random.below(0x110000 - 0x10000))); break;
      case 5: append_utf8(out, edges[random.below(std::size(edges))]); break;
      case 6: out.push_back(static_cast<char>(random.below(0x80))); break;
      default: out += "\xD0\x9F\xD1\x80\xE4\xB8\xAD\xF0\x9F\x98\x80 ";
    }
  }
  return out;
}

// The text broken in a few places: bytes overwritten, dropped or put in, sequences cut short,
// and the forms the Standard refuses (overlong, surrogate, too large, stray continuation).
inline std::string mangled_utf8(TestRandom& random, std::string text, int changes) {
  static constexpr std::string_view bad[] = {
      "\x80", "\xBF", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
      "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80", "\xFF", "\xFE", "\xC2", "\xE2\x82",
      "\xF0\x9F\x98", "\x80\x80\x80\x80\x80"};
  for (int i = 0; i < changes && !text.empty(); ++i) {
    const std::size_t pos = random.below(text.size());
    switch (random.below(5)) {
      case 0: text[pos] = static_cast<char>(random.below(256)); break;
      case 1: text.erase(pos, 1); break;
      case 2: text.insert(pos, 1, static_cast<char>(0x80 + random.below(0x80))); break;
      default: text.insert(pos, bad[random.below(std::size(bad))]);
    }
  }
  return text;
}

}  // namespace quorvel::encodings::testing
