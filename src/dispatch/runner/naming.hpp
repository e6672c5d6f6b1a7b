#pragma once

#include <filesystem>
#include <string>

#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

// The one-line message of a failed run, with the path of the side it concerns in front when the
// error names that side: a malformed side, an archive that needs a password, an archive that
// could not be read (the side whose archive cannot be listed when the error names none).
std::string describe_naming_source(const errors::AppError& error, const std::filesystem::path& left_path,
                                   const std::filesystem::path& right_path);

}  // namespace quorvel::comparison::runner
