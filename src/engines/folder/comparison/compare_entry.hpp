#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engines/folder/comparison/content_reading.hpp"
#include "engines/folder/entry.hpp"
#include "engines/folder/folder_compare_options.hpp"
#include "formats/domain/folder_entry.hpp"
#include "base/errors/app_error.hpp"
#include "base/errors/io_error.hpp"

namespace quorvel::comparison::folder {

// Lines of text files at most this large are checked for line endings alone.
inline constexpr std::uint64_t line_ending_check_limit = 8u << 20;

// The decision on one pair of entries (either may be absent) from their facts, then their
// metadata, then their contents where facts leave it open. Fails only when reading failed
// because the comparison is being cancelled.
std::expected<domain::FolderEntryDifference, errors::AppError> compare_entry(
    std::string_view relative_path, const Entry* left, const Entry* right, const FolderCompareOptions& options,
    const CancelCheck& cancelled, ByteCount& bytes);

// The record of a pair with the given verdict and digests.
domain::FolderEntryDifference entry_difference(std::string_view relative_path, const Entry* left, const Entry* right,
                                               FolderDifferenceType difference_type, std::string description,
                                               std::optional<std::string> left_hash = std::nullopt,
                                               std::optional<std::string> right_hash = std::nullopt);

// How a changed file pair is worded; `first_byte` counts from 1.
std::string why_changed(bool content_differs, std::optional<std::uint64_t> first_byte, bool size_differs,
                        bool dates_differ);

// How a file that could not be read is worded; `side` is "left" or "right".
std::string unreadable_file_message(std::string_view side, const errors::IoError& error);

// Whether the two entries are known to hold the same bytes without reading them.
bool same_bytes_on_disk(const Entry& left, const Entry& right);

// Whether the two files are archives compared by their members.
bool opened_by_contents(const Entry& left, const Entry& right, bool compare_archive_contents);

}  // namespace quorvel::comparison::folder
