#pragma once

#include <algorithm>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/archive/compression/read_error.hpp"
#include "base/file_io/file.hpp"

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

// `size` bytes of a source (a file, or anything read by position as a file is) from `offset`,
// read by position so that several readers may share it. Fewer bytes than promised is an
// unexpected end.
template <typename Source>
class BasicRangeReader final : public ByteReader {
 public:
  BasicRangeReader(const Source& source, std::uint64_t offset, std::uint64_t size)
      : source_(source), offset_(offset), left_(size) {}
  std::expected<std::size_t, ReadError> read(std::span<char> buffer) override {
    if (left_ == 0 || buffer.empty()) return 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer.size()));
    auto n = source_.read_up_to_at(buffer.first(want), offset_);
    if (!n) return std::unexpected(io_read_error(n.error()));
    if (*n == 0) return std::unexpected(read_error(Condition::UnexpectedEnd, "unexpected end of file"));
    offset_ += *n;
    left_ -= *n;
    return *n;
  }

 private:
  const Source& source_;
  std::uint64_t offset_;
  std::uint64_t left_;
};
using RangeReader = BasicRangeReader<file_io::File>;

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
      : source_(std::move(source)), buffer_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {}

  // Refills an empty buffer; at the end of the source the view stays empty.
  std::expected<void, ReadError> fill();
  std::string_view available() const { return {buffer_.get() + position_, size_ - position_}; }
  void consume(std::size_t n) { position_ += n; }
  // Whether the source is exhausted and nothing is left in the buffer.
  bool at_end() const { return ended_ && position_ == size_; }
  // Whether the source has reported its end (bytes may still be buffered).
  bool source_ended() const { return ended_; }
  // Reads until at least `n` bytes are buffered or the source ends; keeps the buffered bytes.
  std::expected<void, ReadError> ensure(std::size_t n);

 private:
  std::unique_ptr<ByteReader> source_;
  // Left uninitialised: one is made per archive member, and clearing it cost more than decoding
  // a small member.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  bool ended_ = false;
};

// Reads until the buffer is full or the reader ends; the number of bytes read.
std::expected<std::size_t, ReadError> read_full(ByteReader& reader, std::span<char> buffer);

}  // namespace quorvel::comparison::compression
