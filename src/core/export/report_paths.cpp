/*
 * Answers questions about report and source paths: whether two name the same file, whether a
 * report would land in a folder, and what name to show. The first two ask the file system and
 * answer false when it fails, without throwing for a missing path.
 */
#include "core/export/report_paths.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "base/encodings/utf8.hpp"
#include "base/file_io/path_components.hpp"

namespace quorvel::export_ {

bool same_existing_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  // Two missing paths are not the same file, even when spelled alike.
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool inside_folder(const std::filesystem::path& report, const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return false;
  const auto canonical_folder = std::filesystem::canonical(folder, error);
  if (error) return false;
  std::filesystem::path parent = report.parent_path();
  // A bare "report.html" has no parent part and lies in the working folder.
  if (parent.empty()) parent = ".";
  const auto canonical_parent = std::filesystem::canonical(parent, error);
  if (error) return false;
  // Component by component, so /a/bc is not inside /a/b.
  const auto [folder_end, parent_end] = std::ranges::mismatch(canonical_folder, canonical_parent);
  // Inside means that every component of the folder was matched, so the folder itself counts too.
  return folder_end == canonical_folder.end();
}

std::string file_name(const std::filesystem::path& path) {
  const std::string whole = encodings::lossy_utf8(path.native());
  // The last component of /dev/fd/63 would be a bare 63.
  if (whole.starts_with("/dev/fd/") || whole.starts_with("/proc/self/fd/")) return whole;
  if (auto name = file_io::last_component(path)) return encodings::lossy_utf8(*name);
  return whole;
}

}  // namespace quorvel::export_
