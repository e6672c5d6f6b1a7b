#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::comparison::structured {

// Texts kept end to end in one buffer: a large array's keys take a few bytes each, where a
// vector of strings takes 32.
class TextList {
 public:
  // Room for `count` texts, and for their bytes at a few bytes each (keys are mostly short), so
  // that a large list neither copies its buffer while growing nor touches room it does not use.
  void reserve(std::size_t count);
  void push_back(std::string_view text) {
    bytes_ += text;
    ends_.push_back(bytes_.size());
  }
  std::size_t size() const noexcept { return ends_.size(); }
  bool empty() const noexcept { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const noexcept {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(start, ends_[i] - start);
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;
};

// A lookup of one position per text of a list: one flat open-addressed table for a whole list,
// where a node-based map would allocate once per item. It keeps no texts of its own: lookups are
// given the list it was built from.
class TextIndex {
 public:
  enum class Repeats { KeepFirst, KeepLast };

  explicit TextIndex(const TextList& texts, Repeats repeats = Repeats::KeepFirst);
  bool has_repeats() const { return repeats_; }
  // The position kept for this text among `texts`, the list the index was built from.
  std::optional<std::size_t> find(std::string_view text, const TextList& texts) const;
  // For each text of `keys`, its position among `texts`, or `missing`.
  void find_all(const TextList& keys, const TextList& texts, std::vector<std::uint32_t>& out, std::uint32_t missing) const;

 private:
  static constexpr std::uint32_t empty = static_cast<std::uint32_t>(-1);
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t position = empty;
  };
  class Lookahead;
  std::optional<std::size_t> find(std::string_view text, std::uint64_t h, const TextList& texts) const;

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  bool repeats_ = false;
};

}  // namespace quorvel::comparison::structured
