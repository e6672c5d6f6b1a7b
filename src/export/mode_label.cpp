/*
 * Turns the name of a comparison mode into report wording by searching a small fixed table from
 * top to bottom. Some labels are reached by two names, such as "api" and "apiSchema".
 */
#include "export/mode_label.hpp"

#include <array>
#include <utility>

namespace quorvel::export_ {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 21> REPORT_MODE_LABELS = {{
    {"text", "Plain Text"},
    {"plainText", "Plain Text"},
    {"json", "JSON"},
    {"yaml", "YAML"},
    {"toml", "TOML"},
    {"ini", "INI"},
    {"xml", "XML"},
    {"csv", "CSV"},
    {"env", "Environment File"},
    {"environmentFile", "Environment File"},
    {"api", "API Schema"},
    {"apiSchema", "API Schema"},
    {"http", "HTTP Message"},
    {"httpResponse", "HTTP Message"},
    {"plist", "Property List"},
    {"folder", "Folder"},
    {"binary", "Binary / Image"},
    {"sqlite", "SQLite"},
    {"archive", "Archive"},
    {"notebook", "Notebook"},
    {"document", "PDF / Office"},
}};

}  // namespace

std::string_view mode_label(std::string_view mode) noexcept {
  for (const auto& [name, label] : REPORT_MODE_LABELS) {
    if (name == mode) return label;
  }
  // This view points at the caller's characters, so it lasts no longer than they do, unlike the
  // labels in the table.
  return mode;
}

}  // namespace quorvel::export_
