#pragma once

#include <cstdint>

namespace quorvel::comparison::document::formatting {

// How many style overlays resolving the run formats of one document may take: a guard against
// spans nested so deep that every new combination of them costs their whole depth.
inline constexpr std::uint64_t RESOLUTION_STEPS = 67'108'864;

// What one document's reading may still hold, in bytes: the parts read and the list markers
// composed from them are counted against one total, so that markers made from a small pattern
// cannot grow past what the reader allows. It also counts the style overlays of resolution.
class TextBudget {
 public:
  explicit TextBudget(std::uint64_t bytes, std::uint64_t steps = RESOLUTION_STEPS) noexcept
      : left_(bytes), steps_left_(steps) {}

  // Takes the bytes; false (and from then on exceeded) when fewer are left.
  bool take(std::uint64_t bytes) noexcept {
    if (bytes > left_) {
      exceeded_ = true;
      return false;
    }
    left_ -= bytes;
    return true;
  }
  std::uint64_t left() const noexcept { return left_; }
  bool exceeded() const noexcept { return exceeded_; }
  void exceed() noexcept { exceeded_ = true; }
  // Spends resolution steps; false (and exceeded) when none are left.
  bool spend_steps(std::uint64_t steps) noexcept {
    if (steps > steps_left_) {
      exceeded_ = true;
      steps_left_ = 0;
      return false;
    }
    steps_left_ -= steps;
    return true;
  }

 private:
  std::uint64_t left_ = 0;
  std::uint64_t steps_left_ = 0;
  bool exceeded_ = false;
};

}  // namespace quorvel::comparison::document::formatting
