#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engines/archive/scan/entry_table.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

// The 7z branch: one file or a split set, decoded block by block; anti-items are never entered,
// each gives a warning.
std::expected<ScanResult, errors::AppError> scan_seven_zip(const std::filesystem::path& path,
                                                           std::optional<std::string_view> password,
                                                           const CancelCheck& cancelled, const ScanLimits& limits = {});

}  // namespace quorvel::comparison::archive
