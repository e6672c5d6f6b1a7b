/*
 * Works out where a case's files and report lie and which settings the report gets. A report's
 * text is resolved to a path first, then its keys are checked in turn, and the first bad one ends
 * the work with a message that quotes it. For telling whether paths mean the same place there are
 * two means: a normalised key that looks at the disk, and a plain comparison of components that
 * does not.
 */
#include "dispatch/batch/case_paths.hpp"

#include <system_error>
#include <algorithm>

#include <fmt/format.h>

#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/lossy_text.hpp"

namespace quorvel::comparison::batch {

namespace {

constexpr auto RELATIVE_WITHOUT_FOLDER =
    "The relative path {} can only be used in a manifest opened from a file; use an absolute path";
constexpr auto BAD_FORMAT =
    "reportFormat must be html, html-table, markdown, json, csv, patch, json-patch, merge-patch, or docx (received {})";
constexpr auto BAD_LAYOUT = "reportLayout must be side-by-side or unified (received {})";
constexpr auto BAD_THEME = "reportTheme must be light or dark (received {})";
constexpr auto BAD_COLORS = "reportColors must be red-green or blue-yellow (received {})";

// Appends the components of a relative text: "." and empty ones dropped.
void append_components(std::string& joined, std::string_view text) {
  std::size_t start = 0;
  // Runs while start <= size: after the last part `end` is the size, so `start` becomes size + 1
  // and the loop ends. "./a//b" added to "/m" gives "/m/a/b"; ".." is kept as it stands.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!joined.empty() && joined.back() != '/') joined += '/';
      joined += part;
    }
    start = end + 1;
  }
}

// The components of a path, repeated and trailing separators aside ("/" first when absolute).
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  // The root is a part of its own, so "/a" and "a" stay different.
  if (path.starts_with('/')) parts.emplace_back("/");
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_path(std::string_view text,
                                                               const std::optional<std::filesystem::path>& folder) {
  // An absolute path is taken exactly as written and needs no folder.
  if (text.starts_with('/')) return std::filesystem::path(std::string(text));
  if (!folder) return std::unexpected(fmt::format(RELATIVE_WITHOUT_FOLDER, errors::quoted_form(text)));
  std::string joined = folder->native();
  append_components(joined, text);
  // Dropping empty parts also lost a final slash, so it is put back: "out/" in "/m" gives
  // "/m/out/". An empty text names the folder itself, "/m/".
  if ((text.empty() || text.ends_with('/')) && (joined.empty() || joined.back() != '/')) joined += '/';
  // The folder may itself be relative; the current directory then goes in front. If that cannot be
  // found out, the path stays relative and no error is returned.
  if (!joined.starts_with('/')) {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (!error) {
      std::string absolute = current.native();
      append_components(absolute, joined);
      if (joined.ends_with('/') && !absolute.ends_with('/')) absolute += '/';
      joined = std::move(absolute);
    }
  }
  return std::filesystem::path(std::move(joined));
}

std::expected<export_::ReportSettings, std::string> report_settings(std::string_view report, const ReportKeys& keys,
                                                                    const std::optional<std::filesystem::path>& folder) {
  // Resolved before the keys are looked at, because without a format key the format is taken from
  // this path.
  auto path = resolve_path(report, folder);
  if (!path) return std::unexpected(std::move(path.error()));
  export_::ReportSettings settings;
  settings.path = path->native();
  if (keys.format) {
    const auto format = export_::ReportSettings::format_from_name(*keys.format);
    if (!format) return std::unexpected(fmt::format(BAD_FORMAT, errors::quoted_form(*keys.format)));
    settings.format = std::string(*format);
  } else {
    settings.format = std::string(export_::ReportSettings::format_from_path(settings.path));
  }
  if (keys.layout) {
    // Both spellings of a layout end up as one stored name, so "interleaved" is kept as "unified".
    if (*keys.layout == "side-by-side" || *keys.layout == "sideBySide") settings.layout = "sideBySide";
    else if (*keys.layout == "unified" || *keys.layout == "interleaved") settings.layout = "unified";
    else return std::unexpected(fmt::format(BAD_LAYOUT, errors::quoted_form(*keys.layout)));
  }
  if (keys.theme) {
    // "light" only passes the check; the field keeps the value ReportSettings gave it.
    if (*keys.theme == "dark") settings.dark_theme = true;
    else if (*keys.theme != "light") return std::unexpected(fmt::format(BAD_THEME, errors::quoted_form(*keys.theme)));
  }
  if (keys.colors) {
    if (*keys.colors == "blue-yellow") settings.blue_yellow = true;
    else if (*keys.colors != "red-green")
      return std::unexpected(fmt::format(BAD_COLORS, errors::quoted_form(*keys.colors)));
  }
  settings.show_paths = keys.show_paths;
  return settings;
}

// Gives a key for comparing report files, not a path to open, since its case is folded. Without
// links in the way, "/tmp/Out/R.HTML/" becomes "/tmp/out/r.html".
std::string report_file_key(const std::filesystem::path& path) {
  std::string_view text = path.native();
  while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
  // Neither an empty path nor the root names a file, so the key is empty.
  if (text.empty() || text == "/") return {};
  const std::size_t slash = text.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
  // For a file right under the root the slash itself is the folder: "/a" splits into "/" and "a".
  std::string folder = slash == std::string_view::npos ? std::string() : std::string(text.substr(0, slash == 0 ? 1 : slash));
  if (!folder.empty()) {
    std::error_code error;
    // Only the folder is resolved, as canonical fails on a path that does not exist and the report
    // may not be written yet. If the folder is missing too, it stays as written.
    const std::filesystem::path canonical = std::filesystem::canonical(folder, error);
    if (!error) folder = canonical.native();
  }
  std::string joined = folder;
  if (!joined.empty() && !joined.ends_with('/')) joined += '/';
  joined += name;
  std::string normal;
  // Rebuilding from components removes repeated slashes, which remain when the folder could not be
  // resolved.
  for (const std::string_view part : components(joined)) {
    if (!normal.empty() && !normal.ends_with('/')) normal += '/';
    normal += part;
  }
  // Names that differ only in case share a key, as they would share a file on a file system that
  // ignores case. A path may hold bytes that are not UTF-8, so it is converted first.
  return encodings::unicode_lowercase(encodings::lossy_utf8(normal));
}

// "/a//b/" equals "/a/b", but "a/./b" differs from "a/b", because "." counts as a component here.
// Links and case are not considered.
bool same_components(std::string_view a, std::string_view b) { return components(a) == components(b); }

}  // namespace quorvel::comparison::batch
