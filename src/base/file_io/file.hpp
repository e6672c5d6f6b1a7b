#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/errors/io_error.hpp"

namespace quorvel::file_io {

// An open file descriptor, closed when the value goes away.
class File {
 public:
  File() = default;
  explicit File(int fd) noexcept : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // open(2) with close-on-exec added.
  static std::expected<File, errors::IoError> open(const std::filesystem::path& path, int flags, unsigned mode = 0);
  static std::expected<File, errors::IoError> open_read(const std::filesystem::path& path);

  int fd() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  int release() noexcept;
  // Closes now and reports what close said.
  std::expected<void, errors::IoError> close();

  // One read call, retried when a signal interrupts it; 0 at the end of the file.
  std::expected<std::size_t, errors::IoError> read_some(std::span<char> buffer) const;
  // Reads until the buffer is full or the file ends; returns how much was read.
  std::expected<std::size_t, errors::IoError> read_up_to(std::span<char> buffer) const;
  // The same at an offset, without moving the file position.
  std::expected<std::size_t, errors::IoError> read_up_to_at(std::span<char> buffer, std::uint64_t offset) const;
  // Reads to the end, at most `limit` bytes.
  std::expected<std::string, errors::IoError> read_rest(std::uint64_t limit = UINT64_MAX) const;
  // Writes every byte; a write that writes nothing is an error.
  std::expected<void, errors::IoError> write_all(std::string_view bytes) const;
  // The size the file system reports.
  std::expected<std::uint64_t, errors::IoError> size() const;

 private:
  int fd_ = -1;
};

// The first bytes of a file, at most `count`; none when it cannot be opened or read.
std::optional<std::string> leading_bytes(const std::filesystem::path& path, std::size_t count);

// The process's temporary folder: TMPDIR when it is set, else the system's ("/tmp").
std::filesystem::path temporary_folder();

// The I/O error of a file that ended before an exact read was filled.
errors::IoError unexpected_end();

}  // namespace quorvel::file_io
