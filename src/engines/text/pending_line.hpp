#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/text_numbers/number.hpp"
#include "formats/domain/line_difference.hpp"
#include "base/encodings/byte_range.hpp"

namespace quorvel::comparison::text {

// One removed or added line of a hunk, as the hunk report reads it. The views point into the
// prepared side it came from, which outlives the hunk.
struct PendingLine {
  // The side's removed ranges that overlap the line, clipped to it and counted from its start.
  std::vector<encodings::ByteRange> ignored_ranges;
  // The value the alignment compared (it may end with line-ending characters).
  std::string_view compared;
  // Under a number tolerance: the compared value with its numbers taken out, and its numbers.
  std::string_view wording;
  std::span<const text_numbers::Number> numbers;
  // The line without its line ending.
  std::string_view raw;
  // On its own side, from 1.
  std::size_t line_number = 0;
  // On the other side: 0-based index of the other side's first line after the place where this
  // line would go, so that p means after the other side's line p.
  std::size_t insert_position = 0;
  domain::LineEnding ending = domain::LineEnding::None;

  // The maximal runs of characters that are not white space, computed on first use and kept.
  const std::vector<std::string_view>& words();
  // The first 320 characters of the raw text, computed on first use and kept.
  const std::vector<char32_t>& characters();
  // Releases the two caches once the line is no longer compared for likeness.
  void forget_words_and_characters() noexcept {
    words_.reset();
    characters_.reset();
  }

 private:
  std::optional<std::vector<std::string_view>> words_;
  std::optional<std::vector<char32_t>> characters_;
};

}  // namespace quorvel::comparison::text
