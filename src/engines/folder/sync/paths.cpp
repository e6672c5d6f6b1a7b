/*
 * Splits, checks and renders relative paths as text, and reads the disk only to look for links
 * among a path's ancestors. Both validators return the text as written, so doubled slashes and
 * inner "." parts survive; such texts are compared through same_parts, which reduces them with
 * path_parts first. The refusals are built by invalid_copy and so share one error kind.
 */
#include "engines/folder/sync/paths.hpp"

#include <algorithm>

#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::folder {

namespace {

bool blank(std::string_view text) { return encodings::trim_unicode_white_space(text).empty(); }

bool reserved(std::string_view part) {
  // A part that is not valid UTF-8 does not count as a working name, even when it begins with the
  // prefix bytes.
  if (!encodings::is_valid_utf8(part)) return false;
  return part == BACKUPS_FOLDER || part.starts_with(STAGING_PREFIX);
}

}  // namespace

// The views point into `relative`, so its text must outlive them.
std::vector<std::string_view> path_parts(std::string_view relative) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The bound includes size() so that the piece after the last slash is seen: "a/" gives "a", then
  // an empty piece that is dropped.
  while (start <= relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

bool same_parts(std::string_view a, std::string_view b) { return path_parts(a) == path_parts(b); }

std::expected<std::string, errors::AppError> validated_relative(std::string_view text) {
  const auto refuse = [] { return std::unexpected(invalid_copy(std::string(OUTSIDE_ROOTS))); };
  if (blank(text) || text.front() == '/') return refuse();
  bool first = true;
  bool named = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    // Only a leading "." is refused, so "docs/./a.txt" passes and "./docs" does not; ".." is
    // refused even where the path would stay below the root, as in "a/../b".
    if ((first && part == ".") || part == ".." || reserved(part)) return refuse();
    if (!part.empty() && part != ".") named = true;
    first = false;
    start = end + 1;
  }
  if (!named) return refuse();
  return std::string(text);
}

std::expected<std::string, errors::AppError> validated_staging(std::string_view text) {
  const auto refuse = [] { return std::unexpected(invalid_copy(JOURNAL_INVALID)); };
  if (encodings::trim_unicode_white_space(text).empty() || text.front() == '/') return refuse();
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if ((i == 0 && part == ".") || part == "..") return refuse();
    // Empty pieces are kept in `parts`, so a trailing slash is refused: the last piece is then
    // empty and lacks the prefix.
    if (i + 1 == parts.size()) {
      if (!encodings::is_valid_utf8(part) || !part.starts_with(STAGING_PREFIX)) return refuse();
    } else if (encodings::is_valid_utf8(part) && (part == BACKUPS_FOLDER || part.starts_with(STAGING_PREFIX))) {
      return refuse();
    }
  }
  return std::string(text);
}

std::expected<bool, errors::IoError> has_linked_ancestor(const std::filesystem::path& root, std::string_view relative,
                                                         const Disk& disk) {
  const std::vector<std::string_view> parts = path_parts(relative);
  std::filesystem::path at = root;
  // The bound leaves out the entry itself, so a path of one part reads nothing from the disk.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    at /= std::string(parts[i]);
    auto status = disk.own_status(at);
    if (!status) {
      if (is_not_found(status.error())) return false;
      return std::unexpected(std::move(status.error()));
    }
    if (S_ISLNK(status->st_mode)) return true;
  }
  return false;
}

errors::AppError invalid_copy(std::string text) {
  return errors::AppError::with_text(errors::AppError::Kind::FolderOperationFailed, std::move(text));
}

std::string path_string(const std::filesystem::path& path) { return encodings::lossy_utf8(path.native()); }

}  // namespace quorvel::comparison::folder
