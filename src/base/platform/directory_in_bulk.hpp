#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::platform {

// One entry of a folder as a bulk directory read gives it, with its facts.
struct BulkEntry {
  std::string name;  // invalid UTF-8 replaced
  std::uint32_t object_type = 0;  // 1 regular file, 2 directory, other values other kinds
  std::uint32_t device = 0;
  std::uint64_t file_id = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;
  std::uint32_t access_mask = 0;
  std::int64_t data_length = 0;  // regular files
  std::uint64_t clone_id = 0;
};

enum class BulkReadFailure : std::uint8_t { Unsupported, Io, InvalidData };

// The entries of one folder, read with all their facts in a few calls. Only some file systems
// of the desktop platform offer this; callers read the folder another way on any failure.
// Here no file system does, so the answer is always Unsupported.
std::expected<std::vector<BulkEntry>, BulkReadFailure> read_directory_in_bulk(const std::filesystem::path& folder);

}  // namespace quorvel::platform
