#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "formats/archive/limited_copy.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

// The named member of a RAR archive or volume set into the writer, through the RAR member reader.
std::expected<void, errors::AppError> write_rar_entry(const std::filesystem::path& path, const std::string& requested,
                                                      std::optional<std::string_view> password, LimitedWriter& writer);

}  // namespace quorvel::comparison::archive
