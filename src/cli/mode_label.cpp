/*
 * Turns a mode name into the label readers see, and a language name or file extension into a
 * catalog language name. The two lookups share no state; both compare exact text, but only the
 * language is lowercased first.
 */
#include "cli/mode_label.hpp"

#include <array>
#include <utility>

#include "encodings/text_scan.hpp"
#include "language_catalog/catalog.hpp"

namespace quorvel::cli {

namespace {

constexpr std::string_view PLAIN_TEXT_LABEL = "Plain Text";

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> MODE_LABELS{{
    {"ini", "INI"},
    {"xml", "XML"},
    {"csv", "CSV"},
    {"env", "Environment file"},
    {"api", "API schema"},
    {"json", "JSON"},
    {"yaml", "YAML"},
    {"toml", "TOML"},
    {"http", "HTTP message"},
    {"plist", "Property list"},
    {"sqlite", "SQLite"},
    {"folder", "Folder"},
    {"binary", "Binary file"},
    {"archive", "Archive"},
    {"notebook", "Notebook"},
    {"document", "PDF / Office"},
}};

}  // namespace

// "text" has no row and falls through to the default label, as does "JSON" in capitals. The
// returned views point at literals, so they stay valid.
std::string_view mode_label(std::string_view mode) noexcept {
  for (const auto& [name, label] : MODE_LABELS)
    if (name == mode) return label;
  return PLAIN_TEXT_LABEL;
}

std::optional<std::string> catalog_language(std::string_view language) {
  std::string lowered = encodings::ascii_lower(language);
  if (language_catalog::is_known_language(lowered)) return lowered;
  // Tried second, so a language name wins over an extension spelled the same.
  if (auto by_extension = language_catalog::language_for_extension(lowered)) return std::string(*by_extension);
  return std::nullopt;
}

}  // namespace quorvel::cli
