#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/errors/app_error.hpp"
#include "engines/folder/sync/request_records.hpp"

namespace quorvel::comparison::folder {

inline constexpr const char* COPY_CHECK_FAILED =
    "The copy of {} did not read back the same as the original, so nothing was changed; the disk may be failing or "
    "full";
inline constexpr const char* SOURCE_CHANGED_WHILE_COPIED = "{} changed after comparison; refresh before synchronizing";
// The check reads both files in step through buffers of this size.
inline constexpr std::size_t VERIFY_BUFFER = 1'048'576;

// Copies a file, a link or a folder tree to a fresh target (parents created), as the settings
// say: times and permission bits kept or not, each file flushed and, when asked, read back. The
// number of entries written (a folder counts with everything in it). A failure leaves what was
// written for the caller's rollback.
std::expected<std::uint64_t, errors::AppError> copy_entry_recursive(const std::filesystem::path& source,
                                                                     const std::filesystem::path& target,
                                                                     const CopySettings& settings);

// Gives the target the source's modification time and permission bits, as asked. Set-user and
// set-group bits stay only when the target has the source's owner and group.
std::expected<void, errors::AppError> apply_copied_metadata(const struct stat& source,
                                                            const std::filesystem::path& target, bool keep_times,
                                                            bool keep_permissions);

// Reads the copy back against the original, a megabyte at a time.
std::expected<void, errors::AppError> verify_copy(const std::filesystem::path& original,
                                                  const std::filesystem::path& copy);

// A folder's mode word and extended attributes (name to value, in byte order of names), leaving
// out the names a copy never carries.
struct FolderAttributes {
  mode_t mode = 0;
  std::map<std::string, std::string> attributes;
  friend bool operator==(const FolderAttributes&, const FolderAttributes&) = default;
};
std::optional<FolderAttributes> folder_attributes(const std::filesystem::path& folder);
// Makes the `to` folder's attributes those of `from` (and its permission bits, when asked).
std::expected<void, errors::AppError> copy_folder_attributes(const std::filesystem::path& from,
                                                             const std::filesystem::path& to,
                                                             bool include_permissions);

}  // namespace quorvel::comparison::folder
