#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/encodings/utf8.hpp"
#include "formats/archive/zip/archive.hpp"

namespace quorvel::comparison::document::workbook_text {

// A package part's bytes a piece at a time, up to one byte past the size its header declares,
// its UTF-8 checked on the way and a leading byte order mark left out; the first read failure
// ends the bytes and is kept. A large part (the shared strings) is never held whole.
class CheckedPart {
 public:
  CheckedPart(std::unique_ptr<compression::ByteReader> member, std::uint64_t declared)
      : member_(std::move(member)), limit_(declared + 1) {}

  std::size_t read(std::span<char> out) {
    // A first piece of a byte order mark alone leaves nothing to give: 0 would read as the end.
    while (at_ == held_ && !ended_) fill();
    const std::size_t n = std::min(out.size(), held_ - at_);
    std::copy_n(piece_.data() + at_, n, out.data());
    at_ += n;
    return n;
  }
  // Reads what the XML reading left, so that a failure further on is known.
  void read_rest() {
    while (!ended_) fill();
  }
  std::uint64_t size() const noexcept { return size_; }
  const std::optional<std::string>& failure() const noexcept { return failure_; }
  bool valid_utf8() const noexcept { return utf8_.finish(); }

 private:
  void fill() {
    at_ = 0;
    held_ = 0;
    const bool first = size_ == 0;
    // The first piece holds at least three bytes where the part has them, to tell a byte order mark.
    while (!ended_ && (held_ == 0 || (first && held_ < 3))) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece_.size() - held_, limit_ - size_));
      if (want == 0) {
        ended_ = true;
        break;
      }
      auto n = member_->read(std::span<char>(piece_.data() + held_, want));
      if (!n) {
        failure_ = std::move(n.error().detail);
        ended_ = true;
        held_ = 0;
        return;
      }
      if (*n == 0) {
        ended_ = true;
        break;
      }
      utf8_.add(std::string_view(piece_.data() + held_, *n));
      held_ += *n;
      size_ += *n;
    }
    if (first && std::string_view(piece_.data(), held_).starts_with(encodings::utf8_byte_order_mark)) at_ = 3;
  }

  std::unique_ptr<compression::ByteReader> member_;
  std::uint64_t limit_ = 0;
  std::uint64_t size_ = 0;
  bool ended_ = false;
  std::optional<std::string> failure_;
  encodings::Utf8Check utf8_;
  std::array<char, 65'536> piece_{};
  std::size_t at_ = 0;
  std::size_t held_ = 0;
};

}  // namespace quorvel::comparison::document::workbook_text
