#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "formats/archive/seven_zip/internal/coders.hpp"

namespace quorvel::comparison::seven_zip::internal {

// A coder's input behind a buffer, for decoders that look ahead or take single bytes.
class InputBuffer {
 public:
  explicit InputBuffer(StreamPtr input, std::size_t chunk = 65'536) : input_(std::move(input)), chunk_(chunk) {}

  std::string_view available() const { return std::string_view(data_).substr(position_); }
  void consume(std::size_t n) { position_ += n; }
  bool ended() const { return ended_ && position_ == data_.size(); }

  // Reads until at least `n` bytes are buffered or the input ends; whether `n` are there.
  std::expected<bool, Error> ensure(std::size_t n) {
    while (data_.size() - position_ < n && !ended_) {
      if (position_ > 0) {
        data_.erase(0, position_);
        position_ = 0;
      }
      const std::size_t held = data_.size();
      data_.resize(held + std::max(chunk_, n));
      auto got = input_->read(std::span<char>(data_).subspan(held));
      if (!got) {
        data_.resize(held);
        return std::unexpected(got.error());
      }
      data_.resize(held + *got);
      ended_ = *got == 0;
    }
    return data_.size() - position_ >= n;
  }

  // One byte, or none at the end of the input.
  std::expected<std::optional<unsigned char>, Error> byte() {
    if (position_ == data_.size()) {
      auto more = ensure(1);
      if (!more) return std::unexpected(more.error());
      if (!*more) return std::nullopt;
    }
    return static_cast<unsigned char>(data_[position_++]);
  }

 private:
  StreamPtr input_;
  std::size_t chunk_;
  std::string data_;
  std::size_t position_ = 0;
  bool ended_ = false;
};

}  // namespace quorvel::comparison::seven_zip::internal
