#pragma once

// Tests of single ASCII characters, for bytes and code points alike: a byte above 0x7F (or a
// negative char) is none of these.
namespace quorvel::encodings {

constexpr bool is_ascii_digit(char32_t c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char32_t c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alphanumeric(char32_t c) noexcept { return is_ascii_digit(c) || is_ascii_letter(c); }
constexpr bool is_ascii_hex_digit(char32_t c) noexcept {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Tab, line feed, form feed, carriage return and space.
constexpr bool is_ascii_space(char32_t c) noexcept {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace quorvel::encodings
