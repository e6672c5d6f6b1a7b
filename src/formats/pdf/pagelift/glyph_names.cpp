/*
 * Maps glyph names to single UTF-16 units and builds 256-entry tables from the named PDF
 * encodings. Both name lookups share one binary search over sorted tables, and the table builder
 * sends each encoding's glyph names through the general list.
 */
#include "formats/pdf/pagelift/glyph_names.hpp"

#include <algorithm>
#include <span>

#include "formats/pdf/pagelift/internal/tables.hpp"

namespace quorvel::pagelift {

namespace {

std::optional<std::uint16_t> find(std::span<const tables::GlyphEntry> list, std::string_view name) {
  // The list must be sorted by name in the order of string_view's operator<, or existing names
  // would be missed.
  auto it = std::lower_bound(list.begin(), list.end(), name,
                             [](const tables::GlyphEntry& e, std::string_view n) { return e.name < n; });
  // lower_bound stops at the first name not less than the wanted one, so equality still has to be
  // checked.
  if (it != list.end() && it->name == name) {
    return it->unit;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> glyphnames::name_to_unicode(std::string_view name) {
  return find(tables::glyph_list, name);
}

std::optional<std::uint16_t> zapfglyphnames::zapfdigbats_names_to_unicode(std::string_view name) {
  return find(tables::zapf_dingbats_list, name);
}

CodeUnitTable encoding_to_unicode_table(std::string_view name) {
  // Any name not matched below, including an unknown one, keeps the standard encoding.
  std::span<const std::string_view, 256> names = tables::standard_encoding;
  if (name == "WinAnsiEncoding") {
    names = tables::win_ansi_encoding;
  } else if (name == "MacRomanEncoding") {
    names = tables::mac_roman_encoding;
  } else if (name == "MacExpertEncoding") {
    names = tables::mac_expert_encoding;
  }
  CodeUnitTable table{};
  for (std::size_t code = 0; code < 256; ++code) {
    if (!names[code].empty()) {
      // Zero marks a code without a character, whether the encoding has no name there or the list
      // lacks it.
      table[code] = glyphnames::name_to_unicode(names[code]).value_or(0);
    }
  }
  return table;
}

}  // namespace quorvel::pagelift
