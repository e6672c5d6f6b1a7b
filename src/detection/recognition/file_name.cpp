/*
 * Takes file names and extensions out of paths by text alone, without touching the file system.
 * The extension of a path is built on its file name, so a path without a usable name has no
 * extension either.
 */
#include "detection/recognition/file_name.hpp"

#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::detection {

// The result points into the path's own storage, so the path must outlive it.
std::optional<std::string_view> file_name(const std::filesystem::path& path) {
  std::string_view s = path.native();
  // "a/b/" and "a/b/." name b, as path components do.
  while (true) {
    while (s.size() > 1 && s.ends_with('/')) s.remove_suffix(1);
    // The length test keeps "/." from being cut to nothing; its name is then "." and is refused
    // below.
    if (s.size() > 2 && s.ends_with("/.")) {
      s.remove_suffix(2);
      continue;
    }
    break;
  }
  const std::size_t slash = s.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? s : s.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !encodings::is_valid_utf8(name)) return std::nullopt;
  return name;
}

std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // The last dot of ".." is at 1, not 0, so that name needs its own test.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string> lower_extension(const std::filesystem::path& path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  const auto extension = extension_of(*name);
  if (!extension) return std::nullopt;
  return encodings::ascii_lower(*extension);
}

}  // namespace quorvel::detection
