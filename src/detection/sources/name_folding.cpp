/*
 * Folds a file name to a comparison key by normalizing it to NFC once and then mapping each
 * character's case by itself, appending the results as UTF-8.
 */
#include "detection/sources/name_folding.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <array>

#include "base/encodings/utf8.hpp"

namespace quorvel::sources {

namespace {

constexpr char32_t dotless_i = 0x0131;

// The full (context-free) case mapping of a UTF-16 string, in the root locale.
icu::UnicodeString mapped_case(const icu::UnicodeString& text, bool upper) {
  // Holds the mapping of one character, which grows to a few units at most; a longer text that
  // overflows it comes back unmapped.
  std::array<char16_t, 64> out{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = upper ? u_strToUpper(out.data(), static_cast<int32_t>(out.size()), text.getBuffer(),
                                              text.length(), "", &status)
                               : u_strToLower(out.data(), static_cast<int32_t>(out.size()), text.getBuffer(),
                                              text.length(), "", &status);
  if (U_FAILURE(status)) return text;
  return icu::UnicodeString(out.data(), length);
}

}  // namespace

std::string name_as_disk_holds_it(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  if (U_SUCCESS(status)) {
    icu::UnicodeString normalized = nfc->normalize(text, status);
    if (U_SUCCESS(status)) text = normalized;
  }
  std::string folded;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    if (static_cast<char32_t>(c) == dotless_i) {
      encodings::append_utf8(folded, dotless_i);
      continue;
    }
    const icu::UnicodeString one(c);
    // "ß" goes to "ß", then "SS", then "ss". Mapping one character at a time also keeps a final
    // sigma from depending on its neighbours: "ς" goes to "Σ", then to "σ".
    mapped_case(mapped_case(mapped_case(one, false), true), false).toUTF8String(folded);
  }
  return folded;
}

}  // namespace quorvel::sources
