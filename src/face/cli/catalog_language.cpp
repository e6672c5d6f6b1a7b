/*
 * Resolves a language name in two steps: "Python" is known once lower-cased, while "PY" is no
 * language name and reaches "python" as an extension.
 */
#include "face/cli/catalog_language.hpp"

#include "base/encodings/text_scan.hpp"
#include "formats/language_catalog/catalog.hpp"

namespace quorvel::cli {

std::optional<std::string> catalog_language(std::string_view language) {
  std::string lowered = encodings::ascii_lower(language);
  if (language_catalog::is_known_language(lowered)) return lowered;
  if (auto by_extension = language_catalog::language_for_extension(lowered)) return std::string(*by_extension);
  return std::nullopt;
}

}  // namespace quorvel::cli
