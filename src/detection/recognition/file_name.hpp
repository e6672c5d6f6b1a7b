#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::detection {

// The last component of a path, trailing separators ignored, as a view into the path; none when
// the path ends in a root, "." or "..", or when the name is not valid UTF-8.
std::optional<std::string_view> file_name(const std::filesystem::path& path);

// The part of a name after its last dot; none without a dot or when the only dot is the first
// character (".bashrc"); a name ending in a dot has the empty extension.
std::optional<std::string_view> extension_of(std::string_view name);

// The extension of the path's file name in ASCII lower case.
std::optional<std::string> lower_extension(const std::filesystem::path& path);

}  // namespace quorvel::detection
