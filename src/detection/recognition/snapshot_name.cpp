/*
 * Recognises snapshot files by the last component of a path alone, without asking whether the file
 * exists.
 */
#include "detection/recognition/snapshot_name.hpp"

#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/path_components.hpp"

namespace quorvel::detection {

bool is_snapshot_name(const std::filesystem::path& path) {
  const auto name = file_io::last_component(path);
  if (!name || !encodings::is_valid_utf8(*name)) return false;
  const std::size_t dot = name->rfind('.');
  // A dot at index 0 marks a hidden file, so ".qvsnapshot" has a name but no extension.
  if (dot == std::string::npos || dot == 0) return false;
  return encodings::ascii_lower(std::string_view(*name).substr(dot + 1)) == snapshot_extension;
}

}  // namespace quorvel::detection
