#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

// The volumes of the RAR set that the given volume belongs to, in volume order, found by name in
// its own folder: name.partN.rar first, then name.rar, .r00-.r99, .s00-.s99; any other name is a
// set of one. Only the folder's own entries are looked at.
std::expected<std::vector<std::filesystem::path>, errors::AppError> rar_volume_paths(const std::filesystem::path& path);

}  // namespace quorvel::comparison::archive
