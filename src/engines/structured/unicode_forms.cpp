/*
 * Lower-cases or composes (NFC) UTF-8 text by way of ICU's UTF-16 strings; composing falls back to
 * the input text when ICU fails.
 */
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "engines/structured/internal/unicode_forms.hpp"

namespace quorvel::comparison::structured {

namespace {

icu::UnicodeString unicode_of(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8_of(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string lower_case(std::string_view text) {
  icu::UnicodeString u = unicode_of(text);
  // The root locale keeps the machine's language out: Turkish rules would turn "I" into a dotless
  // i.
  u.toLower(icu::Locale::getRoot());
  return utf8_of(u);
}

std::string composed(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !nfc) return std::string(text);
  const icu::UnicodeString u = unicode_of(text);
  if (nfc->isNormalized(u, status) && U_SUCCESS(status)) return std::string(text);
  // A failed check must not carry over, since ICU functions do nothing when given a failing
  // status.
  status = U_ZERO_ERROR;
  const icu::UnicodeString normalized = nfc->normalize(u, status);
  return U_FAILURE(status) ? std::string(text) : utf8_of(normalized);
}

}  // namespace quorvel::comparison::structured
