#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "formats/archive/limited_copy.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

// The last member of a 7z archive (split sets included) named `requested` in decoding order:
// members with data block by block, then empty files. Folders and anti-items never match.
std::expected<void, errors::AppError> write_seven_zip_entry(const std::filesystem::path& path, const std::string& requested,
                                                            std::optional<std::string_view> password, LimitedWriter& writer);

}  // namespace quorvel::comparison::archive
