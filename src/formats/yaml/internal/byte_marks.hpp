#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace quorvel::comparison::yaml::internal {

// The next place at or after a position of any of N bytes, each byte searched for alone (a
// search for any of them tests every position against all) and again only once passed.
template <std::size_t N>
class ByteMarks {
 public:
  ByteMarks(std::string_view text, std::string_view bytes) : text_(text), bytes_(bytes) { at_.fill(UNSEARCHED); }

  std::size_t next(std::size_t pos) {
    std::size_t first = std::string_view::npos;
    for (std::size_t k = 0; k < N; ++k) {
      // A byte not found again stays at npos, which no position passes.
      if (at_[k] == UNSEARCHED || at_[k] < pos) at_[k] = text_.find(bytes_[k], pos);
      first = std::min(first, at_[k]);
    }
    return first;
  }

 private:
  static constexpr std::size_t UNSEARCHED = std::string_view::npos - 1;
  std::string_view text_;
  std::string_view bytes_;
  std::array<std::size_t, N> at_{};
};

}  // namespace quorvel::comparison::yaml::internal
