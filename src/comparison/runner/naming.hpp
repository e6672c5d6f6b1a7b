#pragma once

#include <filesystem>
#include <string>

#include "errors/app_error.hpp"

namespace quorvel::comparison::runner {

// The one-line message of a failed run, with the path of the side it concerns in front when it
// concerns one: a malformed side ("Left …"/"Right …" details), an archive that needs a password,
// an archive that could not be read.
std::string describe_naming_source(const errors::AppError& error, const std::filesystem::path& left_path,
                                   const std::filesystem::path& right_path);

}  // namespace quorvel::comparison::runner
