/*
 * Answers questions about single characters and maps case and normal forms of text, with ICU as
 * the source of the data. The single-character property and case functions settle ASCII by range
 * comparisons and ask ICU only from 0x80 up. The text functions likewise avoid ICU's mapping where
 * it would change nothing more: the case mappings return early for pure ASCII, and nfc returns
 * early for text already in form. None of them reports an error; when ICU fails they fall back to
 * text they already have.
 */
#include "base/encodings/unicode_properties.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace quorvel::encodings {

bool is_alphabetic(char32_t c) noexcept {
  // Setting bit 0x20 folds capitals onto small letters: 'A' 0x41 becomes 0x61. The neighbours stay
  // outside the range, as '@' becomes 0x60 and '[' becomes 0x7B.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_numeric(char32_t c) noexcept {
  if (c < 0x80) return c >= '0' && c <= '9';
  const auto category = u_charType(static_cast<UChar32>(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_uppercase(char32_t c) noexcept {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE) != 0;
}

bool is_lowercase(char32_t c) noexcept {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE) != 0;
}

char32_t simple_uppercase(char32_t c) noexcept {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  // Values past the last code point come back unchanged and never reach ICU.
  if (c > 0x10FFFF) return c;
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

char32_t simple_lowercase(char32_t c) noexcept {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  if (c > 0x10FFFF) return c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::string nfkc_character(char32_t c) {
  std::string own;
  // A surrogate or a value past 0x10FFFF is no character and gives an empty string. From here on,
  // own holds the character itself, the result for each ICU failure below.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return own;
  icu::UnicodeString in(static_cast<UChar32>(c));
  in.toUTF8String(own);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return own;
  const icu::UnicodeString out = form->normalize(in, status);
  if (U_FAILURE(status)) return own;
  std::string text;
  out.toUTF8String(text);
  return text;
}

std::string unicode_lowercase(std::string text) {
  std::size_t pos = 0;
  // Lowers the ASCII run at the start and stops at the first other byte. If pos reaches the end,
  // the text was pure ASCII and is finished. Otherwise ICU gets the whole text, and the letters
  // already lowered pass through it unchanged.
  for (; pos < text.size(); ++pos) {
    char& c = text[pos];
    if (static_cast<unsigned char>(c) >= 0x80) break;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // ICU measures texts in 32 bits; no line comes near that.
  if (pos == text.size() || text.size() > static_cast<std::size_t>(INT32_MAX)) return text;
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: the default mapping, with the final-sigma rule and no language's exceptions.
  // The whole text goes in, as a sigma's form depends on the letters before it.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink,
                            nullptr, status);
  // On failure the text comes back with only its leading ASCII run lowered.
  if (U_FAILURE(status)) return text;
  return out;
}

std::string unicode_uppercase(std::string text) {
  std::size_t pos = 0;
  // Works as in unicode_lowercase: pure ASCII ends here, other text goes to ICU whole, with its
  // leading run already raised.
  for (; pos < text.size(); ++pos) {
    char& c = text[pos];
    if (static_cast<unsigned char>(c) >= 0x80) break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (pos == text.size() || text.size() > static_cast<std::size_t>(INT32_MAX)) return text;
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) return text;
  return out;
}

std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form = icu::Normalizer2::getNFCInstance(status);
  // ICU takes the length as a signed 32-bit number, so longer text is returned as it is.
  if (U_FAILURE(status) || text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
  const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
  if (form->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
  // ICU functions do nothing when handed a failed status, so an error from the check above must be
  // cleared before normalizing.
  status = U_ZERO_ERROR;
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  form->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace quorvel::encodings
