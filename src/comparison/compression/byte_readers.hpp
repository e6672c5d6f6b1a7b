#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comparison/compression/read_error.hpp"
#include "file_io/file.hpp"

namespace quorvel::comparison::compression {

// The I/O error of a read, as a reader failure.
ReadError io_read_error(const errors::IoError& error);

// A file read from its current position.
class FileReader final : public ByteReader {
 public:
  explicit FileReader(file_io::File file) : file_(std::move(file)) {}
  std::expected<std::size_t, ReadError> read(std::span<char> buffer) override;

 private:
  file_io::File file_;
};

// `size` bytes of a file from `offset`, read by position so that several readers may share the
// file. Fewer bytes in the file than promised is an unexpected end.
class RangeReader final : public ByteReader {
 public:
  RangeReader(const file_io::File& file, std::uint64_t offset, std::uint64_t size)
      : file_(file), offset_(offset), left_(size) {}
  std::expected<std::size_t, ReadError> read(std::span<char> buffer) override;

 private:
  const file_io::File& file_;
  std::uint64_t offset_;
  std::uint64_t left_;
};

// Bytes held in memory, then the bytes of another reader (a rebuilt header before a stream).
class PrefixedReader final : public ByteReader {
 public:
  PrefixedReader(std::string prefix, std::unique_ptr<ByteReader> rest) : prefix_(std::move(prefix)), rest_(std::move(rest)) {}
  std::expected<std::size_t, ReadError> read(std::span<char> buffer) override;

 private:
  std::string prefix_;
  std::size_t used_ = 0;
  std::unique_ptr<ByteReader> rest_;
};

// A reader behind a buffer, for decoders that take input in pieces and may hand back what
// follows their stream.
class BufferedInput {
 public:
  explicit BufferedInput(std::unique_ptr<ByteReader> source, std::size_t capacity = 65'536)
      : source_(std::move(source)), buffer_(capacity) {}

  // Refills an empty buffer; at the end of the source the view stays empty.
  std::expected<void, ReadError> fill();
  std::string_view available() const { return {buffer_.data() + position_, size_ - position_}; }
  void consume(std::size_t n) { position_ += n; }
  // Whether the source is exhausted and nothing is left in the buffer.
  bool at_end() const { return ended_ && position_ == size_; }
  // Whether the source has reported its end (bytes may still be buffered).
  bool source_ended() const { return ended_; }
  // Reads until at least `n` bytes are buffered or the source ends; keeps the buffered bytes.
  std::expected<void, ReadError> ensure(std::size_t n);

 private:
  std::unique_ptr<ByteReader> source_;
  std::vector<char> buffer_;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  bool ended_ = false;
};

// Reads until the buffer is full or the reader ends; the number of bytes read.
std::expected<std::size_t, ReadError> read_full(ByteReader& reader, std::span<char> buffer);

}  // namespace quorvel::comparison::compression
