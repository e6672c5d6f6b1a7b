#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <variant>
#include <vector>

#include "base/errors/io_error.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::archive {

// The numbered volumes of a split 7z set (name.7z.001, .002, ...) read as one byte stream. Volume
// sizes are those the file system reported when the set was opened.
class SplitReader {
 public:
  // The whole set, from the path of any of its volumes; the set always starts at volume 001.
  static std::expected<SplitReader, errors::IoError> open(const std::filesystem::path& path);

  // Fills the buffer across volume boundaries as far as the set reaches; 0 at the end.
  std::expected<std::size_t, errors::IoError> read(std::span<char> buffer);
  // An offset beyond the total length is refused; the total length itself is allowed.
  std::expected<std::uint64_t, errors::IoError> seek(std::uint64_t offset);
  std::expected<std::uint64_t, errors::IoError> stream_position() const;

  std::uint64_t total_length() const noexcept { return total_length_; }
  std::size_t volume_count() const noexcept { return volumes_.size(); }

 private:
  std::vector<file_io::File> volumes_;
  std::vector<std::uint64_t> start_offsets_;
  std::uint64_t total_length_ = 0;
  std::uint64_t position_ = 0;
};

// The byte source of one 7z archive: a single file or a split set.
class SeekSource {
 public:
  static std::expected<SeekSource, errors::IoError> open(const std::filesystem::path& path);
  explicit SeekSource(file_io::File file) : source_(std::move(file)) {}
  explicit SeekSource(SplitReader reader) : source_(std::move(reader)) {}

  std::expected<std::size_t, errors::IoError> read(std::span<char> buffer);
  // Reads until the buffer is full; running out first is the unexpected-end error.
  std::expected<void, errors::IoError> read_exact(std::span<char> buffer);
  std::expected<std::uint64_t, errors::IoError> seek(std::uint64_t offset);
  // Moves to the end and answers the length.
  std::expected<std::uint64_t, errors::IoError> seek_end();
  std::expected<std::uint64_t, errors::IoError> stream_position() const;

 private:
  std::variant<file_io::File, SplitReader> source_;
};

}  // namespace quorvel::comparison::archive
