#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "engines/folder/sync/disk.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

// The synchronization's own working names in a destination, never synchronized themselves.
inline constexpr std::string_view BACKUPS_FOLDER = ".quorvel-backups";
inline constexpr std::string_view STAGING_PREFIX = ".quorvel-partial-";
inline constexpr std::string_view OUTSIDE_ROOTS = "The selected path is outside the comparison roots";
inline constexpr const char* JOURNAL_INVALID = "The folder recovery journal is invalid";

// The text unchanged when it is a relative path that stays below the roots and names none of the
// working names; else the refusal above.
std::expected<std::string, errors::AppError> validated_relative(std::string_view text);

// A staging path of a plan: plain parts, the last one a staging name; else "The folder recovery
// journal is invalid".
std::expected<std::string, errors::AppError> validated_staging(std::string_view text);

// Whether a folder between the root and the entry (the entry itself left out) is a symbolic
// link; a missing folder on the way answers no.
std::expected<bool, errors::IoError> has_linked_ancestor(const std::filesystem::path& root, std::string_view relative,
                                                         const Disk& disk = real_disk());

// The refusal every synchronization check words with its own sentence.
errors::AppError invalid_copy(std::string text);

// A path as text for messages and the journal: invalid UTF-8 replaced by U+FFFD.
std::string path_string(const std::filesystem::path& path);

// The "/"-separated parts of a relative path, empty and "." parts dropped.
std::vector<std::string_view> path_parts(std::string_view relative);
// Both paths name the same place, part by part.
bool same_parts(std::string_view a, std::string_view b);

}  // namespace quorvel::comparison::folder
