#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors/io_error.hpp"

namespace quorvel::cli {

// The name a side is shown by: git's name for it ("a/src/x.c") when git named it,
// "/dev/null" for an absent side, else the path itself.
std::string display_name(const std::filesystem::path& path, const std::optional<std::string>& git_path,
                         std::string_view side_letter);

// Why a path could not be read, as a lower-case clause to follow "{path}: ".
std::string unreadable_reason(const std::filesystem::path& path, const errors::IoError& error);

// An error detail made to continue a sentence: its first letter in lower case. Details word
// operating-system errors plainly where they are made (errors::io_reason).
std::string plain_detail(std::string_view detail);

}  // namespace quorvel::cli
