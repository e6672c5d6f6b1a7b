#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvel::comparison::structured {

// Texts by position with a lookup of one position per text: one flat open-addressed table for a
// whole array, where a node-based map would allocate once per item. The texts must outlive it.
class TextIndex {
 public:
  enum class Repeats { KeepFirst, KeepLast };

  template <typename Texts>
  explicit TextIndex(const Texts& texts, Repeats repeats = Repeats::KeepFirst) {
    reserve(texts.size());
    for (const auto& text : texts) add(std::string_view(text), repeats);
  }

  bool has_repeats() const { return repeats_; }
  // The position kept for this text: the first or last one added, as the index was built.
  std::optional<std::size_t> find(std::string_view text) const;

 private:
  static constexpr std::uint32_t empty = static_cast<std::uint32_t>(-1);
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t position = empty;
  };
  void reserve(std::size_t count);
  void add(std::string_view text, Repeats repeats);

  std::vector<std::string_view> texts_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  bool repeats_ = false;
};

}  // namespace quorvel::comparison::structured
