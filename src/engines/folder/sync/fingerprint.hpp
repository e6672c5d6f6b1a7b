#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

// One SHA-256 text (64 lower-case hex digits) for an entry and everything below it, links never
// followed: by metadata a file gives its size and modification time, by content its size and
// digest. Names and place of the entry itself play no part, so a moved tree keeps it.
std::expected<std::string, errors::AppError> fingerprint_tree(const std::filesystem::path& path, bool by_content);

// The moved-entry memory: an entry about to be renamed away, and one that came back.
void remember_before_moving(const std::filesystem::path& path);
void remember_moved_back(const std::filesystem::path& path);
// Puts a backup back at its original path (creating the folders on the way) and remembers it.
std::expected<void, errors::AppError> restore_backup(const std::filesystem::path& backup,
                                                     const std::filesystem::path& original);

}  // namespace quorvel::comparison::folder
