#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/folder_three_way/records.hpp"
#include "formats/domain/folder_entry.hpp"
#include "base/errors/app_error.hpp"
#include "base/errors/io_error.hpp"

// The small pieces the three-way comparison and merge are built from.
namespace quorvel::comparison::folder_three_way {

// One entry of a comparison result, borrowed: the index lives no longer than the result.
using Seen = const domain::FolderEntryDifference*;
using PathIndex = std::map<std::string_view, Seen>;

// A comparison's entries by relative path in byte order; of two with one path, the later.
PathIndex by_path(std::span<const domain::FolderEntryDifference> entries);

// Conflicts first, then the rest; each group by path in byte order. Stable.
void sort_for_listing(std::vector<ThreeWayFolderEntry>& entries);
// By path alone in byte order, so that a folder comes before what it holds. Stable.
std::vector<const ThreeWayFolderEntry*> merge_order(std::span<const ThreeWayFolderEntry> entries);

// Whether the path itself (a link is not followed) is a folder.
bool is_real_folder(const std::filesystem::path& path);

// A file's bytes when it is a regular file (links not followed), reads whole, is text and is
// valid UTF-8; a byte-order mark stays. No size limit.
std::optional<std::string> utf8_text(const std::filesystem::path& path);

// "{path} could not be written in the output folder: {reason}".
errors::AppError not_written(const std::filesystem::path& path, const errors::IoError& error);

// Notes a path that needs a decision.
void note_conflict(ThreeWayMergeOutcome& outcome, std::string_view relative_path, std::string_view kind);

// Sets an open file's modification time, to the nanosecond, and closes it; the result is the
// time setting's.
std::optional<errors::IoError> set_modification_time(int fd, std::int64_t seconds, long nanoseconds);

}  // namespace quorvel::comparison::folder_three_way
