#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/encodings/utf8.hpp"

namespace quorvel::patch::internal {

// Existence as the disk has it, a final link not followed.
inline bool exists_without_following(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// An existing file or folder, links followed.
inline bool is_file(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}
inline bool is_folder(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

inline std::string as_text(const std::filesystem::path& path) { return encodings::lossy_utf8(path.native()); }

// Sentences more than one step of planning and writing says.
inline constexpr auto through_link_sentence =
    "The path {} leads outside the target folder through a link; it is not changed";
inline constexpr auto already_exists_sentence = "{} already exists in the target folder";
inline constexpr auto too_large_sentence = "The file is larger than {} MiB, the largest a patch is applied to";
inline constexpr std::uint64_t bytes_per_mib = 1'048'576;

}  // namespace quorvel::patch::internal
