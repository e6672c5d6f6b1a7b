/*
 * Translates between formats and their names through one table used in both directions.
 */
#include "detection/source_format.hpp"

#include <array>

namespace quorvel::detection {
namespace {

// The position is the enum's numeric value, so the order must follow SourceFormat exactly; a
// format added there needs its name at the same place.
constexpr std::array<std::string_view, 17> names = {
    "text", "folder", "json", "yaml", "toml", "ini", "plist", "xml", "csv",
    "env", "http", "api", "notebook", "sqlite", "document", "archive", "binary"};

}  // namespace

std::string_view format_name(SourceFormat format) noexcept { return names[static_cast<std::size_t>(format)]; }

// The match is exact, including case, and an unknown name gives none.
std::optional<SourceFormat> format_named(std::string_view name) noexcept {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<SourceFormat>(i);
  return std::nullopt;
}

}  // namespace quorvel::detection
