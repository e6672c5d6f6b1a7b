#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "formats/patch/file_patch.hpp"

namespace quorvel::patch {

// The most leading folders strip detection tries.
inline constexpr std::uint64_t largest_detected_strip = 6;

// How a path's real location is found (links resolved); none when it cannot be. realpath(3) by
// default; tests put another in its place to act as a disk that folds letter case.
using RealPath = std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>;
std::optional<std::filesystem::path> real_path_on_disk(const std::filesystem::path& path);

// The path without its first `count` pieces ("/"-separated, empty and "." pieces dropped); none
// when nothing is left.
std::optional<std::string> strip_path(std::string_view path, std::uint64_t count);

// A section's old and new paths stripped: rename and copy lines count one folder less, and the
// operation decides which sides have a path.
std::pair<std::optional<std::string>, std::optional<std::string>> stripped_paths(const parse::FilePatch& section,
                                                                                 std::uint64_t strip);

// The path as a relative path of its pieces, or none for an empty path, a NUL byte, a ".." piece,
// a ".git" piece in any letter case, or nothing left; a leading "/" is read as relative.
std::optional<std::filesystem::path> safe_relative(std::string_view path);

// The target folder as a plan resolves paths in it.
struct TargetFolder {
  std::filesystem::path path;
  std::optional<std::filesystem::path> real;  // none when it has no real path
  RealPath real_path;
};
TargetFolder target_folder(const std::filesystem::path& path, RealPath real_path = {});

// A stripped path inside the target folder: the joined path, or the refusal sentence.
struct Resolution {
  std::optional<std::filesystem::path> path;
  std::optional<std::string> refusal;
};
// An absent path stays absent; a path that leaves the folder, lies in a .git folder or leads out
// of it through a link (checked at its nearest existing ancestor) is refused.
Resolution resolve_in_target(const TargetFolder& folder, const std::optional<std::string>& stripped);

// Whether the nearest existing ancestor of a path (the path itself included) still lies inside
// the folder's real path. Asked again just before writing, so that a folder swapped for a link
// after planning is not followed.
bool stays_inside(const TargetFolder& folder, const std::filesystem::path& joined);

// Whether `inner` is `outer` or lies below it, component by component.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The strip that finds the most of the sections' files in the folder.
std::uint64_t detect_strip(std::span<const parse::FilePatch> sections, const std::filesystem::path& folder);

}  // namespace quorvel::patch
