#pragma once

#include <string_view>

#include "formats/prose/internal/pieces.hpp"
#include "formats/prose/prose.hpp"

namespace quorvel::comparison::document::prose::internal {

// A text not empty whose every character is a note mark.
inline bool all_note_marks(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t pos = 0; pos < text.size();)
    if (!is_note_mark(encodings::next_code_point(text, pos))) return false;
  return true;
}

// The text without the note-mark characters at its end.
inline std::string_view without_final_marks(std::string_view text) {
  while (!text.empty()) {
    const std::size_t at = last_char_start(text);
    std::size_t pos = at;
    if (!is_note_mark(encodings::next_code_point(text, pos))) break;
    text = text.substr(0, at);
  }
  return text;
}

// Non-overlapping occurrences of a key in a text, counted no further than a limit.
inline std::size_t count_up_to(std::string_view text, std::string_view key, std::size_t limit) {
  if (key.empty()) return limit;
  std::size_t count = 0;
  for (std::size_t at = text.find(key); at != std::string_view::npos && count < limit; at = text.find(key, at + key.size()))
    ++count;
  return count;
}

}  // namespace quorvel::comparison::document::prose::internal
