/*
 * Resolves a format name as written, or a report path, to one canonical format name. Names must
 * match a row exactly and may resolve to nothing, while a path gives html when its extension
 * matches no row. The formats returned view string literals and so outlive the call; an extension
 * is a view into the caller's path and lives no longer than that text.
 */
#include "core/export/report_settings.hpp"

#include <array>
#include <utility>

#include "base/encodings/text_scan.hpp"

namespace quorvel::export_ {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> FORMAT_NAMES = {{
    {"html", "html"},
    {"html-table", "htmlTable"},
    {"htmlTable", "htmlTable"},
    {"markdown", "markdown"},
    {"md", "markdown"},
    {"json", "json"},
    {"csv", "csv"},
    {"patch", "unified"},
    {"diff", "unified"},
    {"unified", "unified"},
    {"json-patch", "jsonPatch"},
    {"jsonPatch", "jsonPatch"},
    {"merge-patch", "mergePatch"},
    {"mergePatch", "mergePatch"},
    {"docx", "docx"},
    {"word", "docx"},
}};

// Keys must stay lower case, because the extension is lowered before it is compared.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> FORMAT_EXTENSIONS = {{
    {"md", "markdown"},
    {"markdown", "markdown"},
    {"csv", "csv"},
    {"json", "json"},
    {"diff", "unified"},
    {"patch", "unified"},
    {"docx", "docx"},
}};

constexpr std::string_view HTML = "html";

}  // namespace

std::optional<std::string_view> path_extension(std::string_view path) {
  while (true) {
    // Each pass drops one character, so "dir.md/." becomes "dir.md/" and then "dir.md", while "/"
    // and "." end up empty.
    if (path.ends_with('/')) path.remove_suffix(1);
    else if (path == "." || path.ends_with("/.")) path.remove_suffix(1);
    else break;
  }
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  // "a." passes this check and yields an empty extension rather than none; it matches no row, so
  // the format is still html.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string_view> ReportSettings::format_from_name(std::string_view name) noexcept {
  for (const auto& [written, canonical] : FORMAT_NAMES) {
    if (written == name) return canonical;
  }
  return std::nullopt;
}

std::string_view ReportSettings::format_from_path(std::string_view path) {
  const auto extension = path_extension(path);
  if (!extension) return HTML;
  const std::string lowered = encodings::ascii_lower(*extension);
  for (const auto& [written, canonical] : FORMAT_EXTENSIONS) {
    if (written == lowered) return canonical;
  }
  return HTML;
}

}  // namespace quorvel::export_
