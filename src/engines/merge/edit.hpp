#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace quorvel::comparison::merge {

// One change of one side: the base items [start, end) (lines, or the words of one line) become
// `text`. Equal start and end make a pure insertion before item `start`; an empty text with
// start < end a pure deletion. `text` views the side's text or a text kept in an `EditTexts`.
struct Edit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view text;

  bool is_insertion() const noexcept { return start == end; }
  friend bool operator==(const Edit&, const Edit&) = default;
};

// Texts made for edits (slid insertions, widened groups), kept at stable places while the
// edits that view them are in use.
using EditTexts = std::deque<std::string>;

}  // namespace quorvel::comparison::merge
