#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engines/folder/sync/disk.hpp"
#include "engines/folder/sync/exact_names.hpp"
#include "formats/domain/sync_records.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

// Re-reads one side of a selected entry and refuses when it no longer matches what the
// comparison recorded (presence, fingerprint, version, digest).
std::expected<void, errors::AppError> validate_expectation_side(const std::filesystem::path& root,
                                                                std::string_view relative,
                                                                const std::optional<std::string>& fingerprint,
                                                                const std::optional<std::string>& version,
                                                                const std::optional<std::string>& digest,
                                                                std::string_view side, ExactNames& names);

// Device, inode and status-change time in lower-case hexadecimal joined by "-", the form the
// comparison records (`leftVersion`, `rightVersion`).
std::string file_version(std::uint64_t device, std::uint64_t inode, std::int64_t changed_seconds,
                         std::int64_t changed_nanoseconds);

// The bytes of the regular files at and below a path, links not followed; unreadable parts
// count 0. Walks without recursion, so any depth is fine.
std::uint64_t bytes_under(const std::filesystem::path& path, const Disk& disk = real_disk());

// One thing to take from the source side to the destination side.
struct WalkItem {
  std::string source;
  std::string destination;
  bool source_present = false;
  friend bool operator==(const WalkItem&, const WalkItem&) = default;
};

// The items of the expectations in their order, leaving out every expectation at or below a path
// that a move pair names.
std::vector<WalkItem> expectation_walk(const std::vector<domain::FolderSyncExpectation>& expectations,
                                       std::string_view direction, const std::unordered_set<std::string>& move_paths);

}  // namespace quorvel::comparison::folder
