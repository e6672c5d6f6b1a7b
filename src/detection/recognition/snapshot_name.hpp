#pragma once

#include <filesystem>
#include <string_view>

namespace quorvel::detection {

// The extension of folder snapshot files, without its dot.
inline constexpr std::string_view snapshot_extension = "qvsnapshot";

// Whether the path's last component is a plain UTF-8 name whose extension (after its last dot,
// the dot not being its first character) is "qvsnapshot" in any letter case. Never fails.
bool is_snapshot_name(const std::filesystem::path& path);

}  // namespace quorvel::detection
