/*
 * Sorts spreadsheet number formats into plain numbers, dates and durations, either from a built-in
 * id or by scanning the characters of a format code.
 */
#include "formats/workbook/number_formats.hpp"

#include "base/encodings/ascii.hpp"

namespace quorvel::comparison::workbook {

FormatKind builtin_format_kind(std::uint32_t id) noexcept {
  if (id == 46) return FormatKind::Duration;  // [h]:mm:ss
  if ((id >= 14 && id <= 22) || id == 45 || id == 47) return FormatKind::Date;
  // The built-in formats of the CJK editions.
  if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58) || (id >= 71 && id <= 81)) return FormatKind::Date;
  return FormatKind::Number;
}

FormatKind format_code_kind(std::string_view code) noexcept {
  bool date = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      // An unclosed quote or bracket ends the scan, and date letters found before it still count.
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown as written, or pads
      continue;
    }
    if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      const std::string_view inside = code.substr(i + 1, close - i - 1);
      if (!inside.empty()) {
        const char first = encodings::ascii_lower(inside.front());
        // One letter repeated makes a duration, so "[hh]" counts while "[Red]" is skipped. The
        // return is immediate and overrides date letters seen earlier: "d [h]:mm" is a duration.
        bool same = true;
        for (char k : inside) same = same && encodings::ascii_lower(k) == first;
        if (same && (first == 'h' || first == 'm' || first == 's')) return FormatKind::Duration;
      }
      i = close;
      continue;
    }
    const char l = encodings::ascii_lower(c);
    if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') date = true;
  }
  // "yyyy-mm-dd" gives Date, "0.00" gives Number.
  return date ? FormatKind::Date : FormatKind::Number;
}

}  // namespace quorvel::comparison::workbook
