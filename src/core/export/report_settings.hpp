#pragma once

#include <optional>
#include <string>
#include <string_view>

// "export" is a C++ keyword, so the module's namespace carries an underscore.
namespace quorvel::export_ {

// One report file that a comparison also writes.
struct ReportSettings {
  // A path, not necessarily valid UTF-8.
  std::string path;
  // The canonical format name: html, htmlTable, markdown, json, csv, unified, jsonPatch,
  // mergePatch or docx.
  std::string format;
  // "sideBySide" or "unified".
  std::string layout = "sideBySide";
  bool dark_theme = false;
  bool blue_yellow = false;
  bool show_paths = false;

  // The canonical format that a name the user wrote stands for; names are matched exactly.
  static std::optional<std::string_view> format_from_name(std::string_view name) noexcept;
  // The format that a report path's extension chooses, html when none does.
  static std::string_view format_from_path(std::string_view path);

  friend bool operator==(const ReportSettings&, const ReportSettings&) = default;
};

// The extension of a path's last component, as a path library reads it: trailing separators
// and "." components do not count; a root, "..", or a name whose only dot leads it has none.
std::optional<std::string_view> path_extension(std::string_view path);

}  // namespace quorvel::export_
