#pragma once

#include <filesystem>
#include <string>

namespace quorvel::export_ {

// Whether both paths name one existing file (links followed; same device and inode).
bool same_existing_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `folder` is an existing folder and the report path's parent folder lies inside it,
// both made canonical; false whenever either cannot be.
bool inside_folder(const std::filesystem::path& report, const std::filesystem::path& folder);

// The name a report shows for a source: a descriptor path (/dev/fd/…, /proc/self/fd/…) whole,
// else its last component when that is a plain name, else the whole path.
std::string file_name(const std::filesystem::path& path);

}  // namespace quorvel::export_
