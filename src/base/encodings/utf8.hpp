#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::encodings {

// Declared in encodings/text_encoding.hpp; kept out of here so low modules can use this header.
struct Counted;

inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";
inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// Writes one code point as UTF-8 (one to four bytes) at out; returns the end of what it wrote.
inline char* write_utf8(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Appends one code point as UTF-8.
inline void append_utf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, static_cast<std::size_t>(write_utf8(bytes, c) - bytes));
}

// One step through UTF-8: a whole character, or the maximal invalid subpart the WHATWG decoder
// turns into one U+FFFD. `truncated` tells that the subpart is a valid start cut off by the end.
struct Utf8Step {
  std::size_t length = 0;
  char32_t code_point = 0;
  bool valid = false;
  bool truncated = false;
};
Utf8Step utf8_step(std::string_view bytes, std::size_t pos) noexcept;

// Length of the longest valid UTF-8 prefix; equals bytes.size() for valid input.
std::size_t valid_utf8_prefix(std::string_view bytes) noexcept;

inline bool is_valid_utf8(std::string_view bytes) noexcept { return valid_utf8_prefix(bytes) == bytes.size(); }

// The same check of bytes that come in pieces, such as the reads of a file: a character split
// between two pieces is checked whole when its end comes.
class Utf8Check {
 public:
  // False from the first invalid byte on.
  bool add(std::string_view piece) noexcept;
  // Whether all bytes added are UTF-8, with no character cut off by their end.
  bool finish() const noexcept { return valid_ && held_ == 0; }

 private:
  char held_bytes_[4] = {};
  std::size_t held_ = 0;
  bool valid_ = true;
};

// The WHATWG UTF-8 decoder over final input, without BOM handling.
Counted decode_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal invalid subpart replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The code point at pos of text taken to be UTF-8 (an invalid byte reads as U+FFFD), advancing pos.
// ASCII is taken here; other bytes by the decoder.
char32_t next_multibyte_code_point(std::string_view text, std::size_t& pos);
inline char32_t next_code_point(std::string_view text, std::size_t& pos) {
  if (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) return static_cast<unsigned char>(text[pos++]);
  return next_multibyte_code_point(text, pos);
}

}  // namespace quorvel::encodings
