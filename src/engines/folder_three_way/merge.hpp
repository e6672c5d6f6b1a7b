#pragma once

#include <expected>
#include <filesystem>

#include "engines/folder/folder_compare_options.hpp"
#include "engines/folder_three_way/records.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder_three_way {

// Merges what the left and the right folder made of the base into a new or empty output folder
// apart from the three: each path from the side that changed it, files changed on both sides
// merged, and what needs a decision listed. A dry run checks and lists without writing. Nothing
// is written over: every refusal but a failing write comes before the first write.
std::expected<ThreeWayMergeOutcome, errors::AppError> merge_into(const std::filesystem::path& base,
                                                                 const std::filesystem::path& left,
                                                                 const std::filesystem::path& right,
                                                                 const std::filesystem::path& output,
                                                                 const folder::FolderCompareOptions& options,
                                                                 bool dry_run);

}  // namespace quorvel::comparison::folder_three_way
