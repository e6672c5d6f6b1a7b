#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/errors/io_error.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::file_io {

// Bytes appended in order, held in memory up to a limit and past it in an unnamed private file in
// a folder (the temporary one by default), which disappears with the buffer, also when the process
// is killed: for an output whose beginning is known only once its end is written.
class SpillBuffer {
 public:
  explicit SpillBuffer(std::size_t memory_limit, std::filesystem::path folder = temporary_folder());
  SpillBuffer(SpillBuffer&&) noexcept = default;
  SpillBuffer& operator=(SpillBuffer&&) noexcept = default;

  // Fails only when the bytes go to the file and it cannot be made or written.
  std::expected<void, errors::IoError> append(std::string_view bytes);

  std::uint64_t size() const noexcept { return spilled_ + memory_.size(); }
  bool spilled() const noexcept { return static_cast<bool>(file_); }

  // Every byte in order to a descriptor.
  std::expected<void, errors::IoError> write_to(int fd) const;
  // Every byte as one text.
  std::expected<std::string, errors::IoError> read_all() const;

 private:
  std::expected<void, errors::IoError> spill();

  std::size_t memory_limit_;
  std::filesystem::path folder_;
  std::string memory_;
  File file_;
  std::uint64_t spilled_ = 0;
};

// Every byte to a descriptor the caller keeps open, interrupted writes retried.
std::expected<void, errors::IoError> write_all_to(int fd, std::string_view bytes);

}  // namespace quorvel::file_io
