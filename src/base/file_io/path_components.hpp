#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::file_io {

// The path's last component when it is a plain name (not the root, not ".."); repeated and
// trailing slashes and "." components are passed over, so "a/b/" and "a/b/." name "b".
std::optional<std::string> last_component(const std::filesystem::path& path);

// Whether two paths have the same components ("/dev//null" is "/dev/null").
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether the path's first components are those of `prefix`.
bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& prefix);

}  // namespace quorvel::file_io
