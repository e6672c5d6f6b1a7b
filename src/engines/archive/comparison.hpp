#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/archive/entries.hpp"
#include "engines/archive/scan/members.hpp"
#include "formats/domain/folder_comparison_result.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

struct ArchivePasswords {
  std::optional<std::string> left;
  std::optional<std::string> right;
};

// Both archives scanned at once (the right one on "archive-scan"), cleaned and compared member
// by member. A scan failure is the error, naming its side, the left one first. Only the first
// `identical_listed` identical members are listed; all are counted.
std::expected<domain::FolderComparisonResult, errors::AppError> compare_window(const std::filesystem::path& left,
                                                                              const std::filesystem::path& right,
                                                                              const ArchivePasswords& passwords,
                                                                              const MemberFilter* filter,
                                                                              const CancelCheck& cancelled,
                                                                              std::size_t identical_listed = SIZE_MAX);

// Two member lists a folder comparison holds already, cleaned and compared the same way.
std::expected<domain::FolderComparisonResult, errors::AppError> compare_members(ListedMembers left, ListedMembers right,
                                                                               const CancelCheck& cancelled);

// Whether the file scans as an archive without a password.
bool lists_entries(const std::filesystem::path& path);

}  // namespace quorvel::comparison::archive
