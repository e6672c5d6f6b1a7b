/*
 * Converts between a source kind and its name through one table indexed by the enumerator's
 * numeric value, so the table must keep the declaration order of SourceFormat.
 */
#include "domain/source_format.hpp"

#include <array>

namespace quorvel::domain {
namespace {

constexpr std::array<std::string_view, 17> source_format_names = {
    "text", "folder", "json", "yaml", "toml", "ini", "plist", "xml", "csv",
    "env", "http", "api", "notebook", "sqlite", "document", "archive", "binary"};

}  // namespace

std::string_view format_name(SourceFormat format) noexcept { return source_format_names[static_cast<std::size_t>(format)]; }

std::optional<SourceFormat> format_named(std::string_view name) noexcept {
  // The match is exact and case-sensitive, so "json" gives Json while "JSON" gives none.
  for (std::size_t i = 0; i < source_format_names.size(); ++i)
    if (source_format_names[i] == name) return static_cast<SourceFormat>(i);
  return std::nullopt;
}

}  // namespace quorvel::domain
