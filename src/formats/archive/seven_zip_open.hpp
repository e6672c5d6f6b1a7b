#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "formats/archive/seven_zip/reader.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

// Opens a 7z archive, one file or a split set found from any of its volumes, and reads its header.
std::expected<seven_zip::Archive, seven_zip::Error> open_seven_zip(const std::filesystem::path& path,
                                                                   std::optional<std::string_view> password);

// The error for the user; a password given, even an empty one, makes a required password a
// refused one.
errors::AppError seven_zip_error(const seven_zip::Error& error, bool password_given);

}  // namespace quorvel::comparison::archive
