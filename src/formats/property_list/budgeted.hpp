#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "formats/property_list/reader_error.hpp"

namespace quorvel::comparison::property_list {

// The bytes a reader reads, each charged to a budget: lists whose objects refer to one another
// over and over run out of budget instead of memory. Moving the position is free.
class Budgeted {
 public:
  Budgeted(std::string_view text, std::uint64_t budget) noexcept : text_(text), budget_(budget) {}

  // At most `count` bytes from the position on (fewer at the end of the text or of the budget),
  // the position moved past them; fails once the budget is spent.
  std::expected<std::string_view, ReaderError> read(std::size_t count);
  // Exactly `count` bytes, or an early end of input.
  std::expected<std::string_view, ReaderError> read_exact(std::size_t count) {
    // Readers take a few bytes at a time, so the common case stays inline.
    if (budget_ != 0 && count <= budget_ && position_ <= text_.size() && count <= text_.size() - position_) {
      const std::string_view bytes = text_.substr(static_cast<std::size_t>(position_), count);
      position_ += count;
      budget_ -= count;
      return bytes;
    }
    return read_exact_checked(count);
  }
  // Charges bytes that were not read, such as the room of a value built; fails once the budget is
  // spent.
  std::expected<void, ReaderError> charge(std::uint64_t bytes) {
    if (bytes < budget_) {
      budget_ -= bytes;
      return {};
    }
    budget_ = 0;
    return spent();
  }
  // Moves the position; a position outside the text is invalid input.
  std::expected<void, ReaderError> seek(std::uint64_t position) {
    if (position > text_.size()) return out_of_range();
    position_ = position;
    return {};
  }

  std::uint64_t position() const noexcept { return position_; }
  std::uint64_t budget() const noexcept { return budget_; }
  std::size_t size() const noexcept { return text_.size(); }

 private:
  std::expected<std::string_view, ReaderError> read_exact_checked(std::size_t count);
  static std::unexpected<ReaderError> spent();
  static std::unexpected<ReaderError> out_of_range();

  std::string_view text_;
  std::uint64_t position_ = 0;
  std::uint64_t budget_;
};

// The budget for a text: 64 times its length, at least 16 MiB, at most 256 MiB.
std::uint64_t read_budget(std::size_t length) noexcept;

}  // namespace quorvel::comparison::property_list
