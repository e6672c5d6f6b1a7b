/*
 * Serves a text piece by piece: the constructor fills the buffer once, and each `extend` drops the
 * bytes before `from`, moves the rest to the front and reads on behind them. Views taken from
 * window() earlier do not survive it.
 */
#include "formats/json/read_window.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quorvel::comparison::json {

// At least one byte, as a capacity of 0 would stay 0 when doubled.
ReadWindow::ReadWindow(Reader reader, std::size_t capacity)
    : reader_(std::move(reader)),
      buffer_(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(capacity, 1))),
      capacity_(std::max<std::size_t>(capacity, 1)) {
  fill();
}

ReadWindow ReadWindow::over(std::string_view text, std::size_t capacity) {
  return ReadWindow(
      [text, offset = std::size_t{0}](std::span<char> buffer) mutable -> std::expected<std::size_t, errors::IoError> {
        const std::size_t count = std::min(buffer.size(), text.size() - offset);
        std::memcpy(buffer.data(), text.data() + offset, count);
        offset += count;
        return count;
      },
      capacity);
}

void ReadWindow::extend(std::size_t from) {
  from = std::min(from, size_);
  std::memmove(buffer_.get(), buffer_.get() + from, size_ - from);
  size_ -= from;
  if (complete_) return;
  if (size_ == capacity_) {
    // One token fills the whole buffer: room for it to end.
    auto larger = std::make_unique_for_overwrite<char[]>(capacity_ * 2);
    std::memcpy(larger.get(), buffer_.get(), size_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
  }
  fill();
}

void ReadWindow::fill() {
  auto read = reader_(std::span(buffer_.get() + size_, capacity_ - size_));
  if (!read) {
    error_ = std::move(read.error());
    complete_ = true;
    return;
  }
  size_ += *read;
  // A full buffer is not yet the end: a 4-byte text in a 4-byte buffer completes only on a later
  // fill, which reads 0 bytes.
  complete_ = size_ < capacity_;
}

}  // namespace quorvel::comparison::json
