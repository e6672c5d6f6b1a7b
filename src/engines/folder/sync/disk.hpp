#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/errors/io_error.hpp"

namespace quorvel::comparison::folder {

// The few file-system questions a synchronization's checks ask, so that tests can answer them
// from a disk of their own (one that ignores letter case, or one that is full).
class Disk {
 public:
  virtual ~Disk() = default;
  // The entry's own status: a link is not followed.
  virtual std::expected<struct stat, errors::IoError> own_status(const std::filesystem::path& path) const = 0;
  // The status with links followed.
  virtual std::expected<struct stat, errors::IoError> status(const std::filesystem::path& path) const = 0;
  // The names in a folder as the system returns them, "." and ".." left out; the first entry
  // that fails ends the listing with its error.
  virtual std::expected<std::vector<std::string>, errors::IoError> names_in(const std::filesystem::path& folder) const = 0;
  // Bytes an unprivileged user may still write on the path's volume; none when unknown.
  virtual std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) const = 0;
};

// The system's own disk.
const Disk& real_disk();

bool is_not_found(const errors::IoError& error) noexcept;

}  // namespace quorvel::comparison::folder
