#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/archive/scan/cleaning.hpp"
#include "engines/archive/scan/entry_table.hpp"
#include "formats/domain/folder_comparison_result.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

inline constexpr std::string_view added_description = "Archive entry exists only on the right";
inline constexpr std::string_view removed_description = "Archive entry exists only on the left";
inline constexpr std::string_view unverified_description =
    "Archive entry could not be decrypted with the password given, so its content was not compared";
inline constexpr std::string_view type_changed_description = "Archive entry type changed";
inline constexpr std::string_view changed_description = "Archive entry content or link target changed";
inline constexpr std::string_view identical_description = "Archive entry is identical on both sides";

// The folder comparison's answer, for the members of one archive as (path, is-folder) pairs, of
// which stay: one flag per member, in order. The archive's path and password let it read
// members of the archive itself (.gitignore files).
using MemberFilter = std::function<std::vector<bool>(const std::filesystem::path& archive,
                                                     std::optional<std::string_view> password,
                                                     const std::vector<std::pair<std::string, bool>>& members)>;

// Two cleaned tables as a folder comparison's result: one record a member path, identical ones
// last, moves paired, the warnings of both sides and the permission sentence. Only the first
// `identical_listed` identical members get a record; all are counted (`identical`, `matched`).
std::expected<domain::FolderComparisonResult, errors::AppError> compare_entries(
    ScanResult left, ScanResult right, const std::optional<UnwrappedPaths>& left_paths,
    const std::optional<UnwrappedPaths>& right_paths, const CancelCheck& cancelled,
    std::size_t identical_listed = SIZE_MAX);

// Leaves out the members the filter drops, and the keyed warnings about exactly them.
void retain_members(EntryTable& entries, std::vector<warnings::SourceWarning>& warnings, const std::filesystem::path& archive,
                    std::optional<std::string_view> password, const MemberFilter& filter);

}  // namespace quorvel::comparison::archive
