#pragma once

#include <filesystem>
#include <string>

namespace quorvel::comparison::archive {

// The name under which a single compressed file lists its one member: the file name without its
// compression suffix ("Report.TXT.GZ" gives "Report.TXT"), else "compressed-content".
std::string single_entry_name(const std::filesystem::path& path);

}  // namespace quorvel::comparison::archive
