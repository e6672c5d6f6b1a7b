#pragma once

#include <string>
#include <string_view>

// Unicode character properties and case mapping, from the Unicode character database (ICU).
namespace quorvel::encodings {

// The Alphabetic property.
bool is_alphabetic(char32_t c) noexcept;

// General category Nd, Nl or No.
bool is_numeric(char32_t c) noexcept;

inline bool is_alphanumeric(char32_t c) noexcept { return is_alphabetic(c) || is_numeric(c); }

// The Uppercase and Lowercase properties.
bool is_uppercase(char32_t c) noexcept;
bool is_lowercase(char32_t c) noexcept;

// The simple (one character to one) case mappings; a character without one maps to itself.
char32_t simple_uppercase(char32_t c) noexcept;
char32_t simple_lowercase(char32_t c) noexcept;

// Normalization Form KC of one character as UTF-8 (compatibility decomposition, then canonical
// composition); the character itself when it has no compatibility mapping.
std::string nfkc_character(char32_t c);

// The full default lower-case mapping of UTF-8 text: one character may become several, and a
// capital sigma at the end of a word becomes the final sigma. ASCII text is lowered in place.
std::string unicode_lowercase(std::string text);

// The full default upper-case mapping of UTF-8 text, in the root locale: one character may
// become several ("ß" becomes "SS"). ASCII text is raised in place.
std::string unicode_uppercase(std::string text);

// The text in Normalization Form C (canonical composition). Two texts are canonically
// equivalent when their forms are equal.
std::string nfc(std::string_view text);

}  // namespace quorvel::encodings
