/*
 * Picks the key columns for a CSV comparison out of a map keyed by sheet name. A single entry wins
 * whatever its name; otherwise the left file's name, reduced by lower_stem, is matched against the
 * lowercased sheet names before the default sheet is tried.
 */
#include "dispatch/runner/csv_keys.hpp"

#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::runner {

namespace {

constexpr std::string_view DEFAULT_SHEET = "Sheet";

// The file name without its last extension; a name whose only dot leads keeps it.
std::string lower_stem(const std::filesystem::path& path) {
  const std::string name = encodings::lossy_utf8(path.filename().native());
  // "Sales.2024.csv" ends as "sales.2024", while ".csv" stays whole because its dot is at position
  // 0.
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return encodings::ascii_lower(stem);
}

}  // namespace

std::vector<std::string> csv_key_columns(const domain::TextCompareOptions& options, const std::filesystem::path& left_path) {
  const auto& keys = options.sheet_keys;
  if (keys.size() == 1) return keys.begin()->second;
  const std::string stem = lower_stem(left_path);
  for (const auto& [sheet, columns] : keys) {
    if (encodings::ascii_lower(sheet) == stem) return columns;
  }
  if (const auto named = keys.find(std::string(DEFAULT_SHEET)); named != keys.end()) return named->second;
  return {};
}

}  // namespace quorvel::comparison::runner
