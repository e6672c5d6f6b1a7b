#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"

namespace quorvel::sources {

// A fingerprint is 64 lowercase hexadecimal characters: the SHA-256 digest of a file's bytes, or
// of a folder's sorted entry records (relative path, kind, size and modification time).

// Entry names that give no record, nor does anything below them: the backup folder (any ASCII
// case) and the staging files of folder synchronization.
inline constexpr std::string_view backup_folder_name = ".quorvel-backups";
inline constexpr std::string_view partial_file_prefix = ".quorvel-partial-";
bool is_skipped_name(std::string_view name);

// The fingerprint of what a path holds: a file's bytes, a folder's tree, or the one fingerprint
// shared by pipes, devices and sockets (which are never opened).
std::expected<std::string, errors::AppError> fingerprint(const std::filesystem::path& path);

// The SHA-256 digest of the bytes in lowercase hexadecimal.
std::string fingerprint_bytes(std::string_view bytes);

// The digest of the records sorted byte-wise, each followed by a NUL byte.
std::string hash_of_records(std::vector<std::string> records);

}  // namespace quorvel::sources
