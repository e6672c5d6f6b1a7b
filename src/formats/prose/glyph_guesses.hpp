#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Glyph-guess markers of PDF text settled before anything else reads it.
namespace quorvel::comparison::document::prose {

struct SettledText {
  std::string text;
  std::vector<std::size_t> page_offsets;
};

// Each marker replaced by the reading under which the most marked words occur among the other
// side's words, else by its first guess; page offsets kept on their pages' first bytes.
SettledText resolve_glyph_guesses(std::string_view text, const std::vector<std::size_t>& page_offsets,
                                  const std::optional<std::string_view>& other);
// Whether the text holds a marker to settle: without one, settling gives the text back unchanged.
bool holds_glyph_guesses(std::string_view text) noexcept;

}  // namespace quorvel::comparison::document::prose
