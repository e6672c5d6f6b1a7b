/*
 * Supplies decoders with bytes from a file, from memory followed by another reader, or through a
 * refillable buffer. A read may return fewer bytes than asked for, and zero for a non-empty buffer
 * means the end, so read_full and BufferedInput::ensure loop, while fill makes at most one read.
 */
#include "formats/archive/compression/byte_readers.hpp"

#include <algorithm>
#include <cstring>

namespace quorvel::comparison::compression {

ReadError io_read_error(const errors::IoError& error) { return read_error(Condition::Other, error.text); }

std::expected<std::size_t, ReadError> FileReader::read(std::span<char> buffer) {
  auto n = file_.read_some(buffer);
  if (!n) return std::unexpected(io_read_error(n.error()));
  return *n;
}

// One read does not span both sources: with 10 prefix bytes left and room for 16 it returns 10,
// and the next call goes to rest_.
std::expected<std::size_t, ReadError> PrefixedReader::read(std::span<char> buffer) {
  if (used_ < prefix_.size()) {
    const std::size_t n = std::min(buffer.size(), prefix_.size() - used_);
    std::memcpy(buffer.data(), prefix_.data() + used_, n);
    used_ += n;
    return n;
  }
  return rest_->read(buffer);
}

std::expected<void, ReadError> BufferedInput::fill() {
  if (position_ < size_ || ended_) return {};
  auto n = source_->read(std::span<char>(buffer_.get(), capacity_));
  if (!n) return std::unexpected(n.error());
  size_ = *n;
  position_ = 0;
  ended_ = *n == 0;
  return {};
}

std::expected<void, ReadError> BufferedInput::ensure(std::size_t n) {
  // Without this cap a full buffer would offer the source an empty span, and a zero from it would
  // be taken for the end.
  n = std::min(n, capacity_);
  while (size_ - position_ < n && !ended_) {
    if (position_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + position_, size_ - position_);
      size_ -= position_;
      position_ = 0;
    }
    auto got = source_->read(std::span<char>(buffer_.get() + size_, capacity_ - size_));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) ended_ = true;
    size_ += *got;
  }
  return {};
}

std::expected<std::size_t, ReadError> read_full(ByteReader& reader, std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto n = reader.read(buffer.subspan(filled));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    filled += *n;
  }
  return filled;
}

}  // namespace quorvel::comparison::compression
