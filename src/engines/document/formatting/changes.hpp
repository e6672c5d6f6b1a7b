#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/formatting_difference.hpp"
#include "formats/domain/line_difference.hpp"
#include "formats/office/formatting/vocabulary.hpp"

// What differs between the formatting of two paragraphs with the same text, one change at a time,
// and the words people read for it.
namespace quorvel::comparison::document::formatting {

// One change; the old value is the left side's, the new the right side's. Changes order by kind
// in the declared order, then field by field.
struct Change {
  enum class Kind : std::uint8_t {
    Style,
    Alignment,
    List,
    Bold,
    Italic,
    Underline,
    Strike,
    Vertical,
    FontName,
    Size,
    Color,
    Highlight,
  };

  Kind kind = Kind::Bold;
  // Style, FontName and Color: both names; Highlight: both colours, none for no highlight.
  std::optional<SharedText> old_text;
  std::optional<SharedText> new_text;
  // Alignment, Vertical and Size: both values; Bold to Strike: the new value (0 or 1) in new_number.
  std::uint32_t old_number = 0;
  std::uint32_t new_number = 0;
  std::optional<ListItem> old_list;
  std::optional<ListItem> new_list;

  static Change style(SharedText old_name, SharedText new_name);
  static Change alignment(std::uint8_t old_alignment, std::uint8_t new_alignment);
  static Change list(std::optional<ListItem> old_item, std::optional<ListItem> new_item);
  static Change flag(Kind kind, bool new_value);
  static Change vertical(VerticalPosition old_position, VerticalPosition new_position);
  static Change font_name(SharedText old_name, SharedText new_name);
  static Change size(std::uint32_t old_size, std::uint32_t new_size);
  static Change color(SharedText old_colour, SharedText new_colour);
  static Change highlight(std::optional<SharedText> old_colour, std::optional<SharedText> new_colour);

  // The phrases for this change: one for every kind, none to three for a list change.
  std::vector<std::string> describe() const;

  friend bool operator==(const Change&, const Change&) = default;
  friend std::strong_ordering operator<=>(const Change&, const Change&) = default;
};

struct ChangeHash {
  std::size_t operator()(const Change& change) const noexcept;
};

// The phrases of the changes, in order.
std::vector<std::string> describe_all(std::span<const Change> changes);

// The most characters a name or value taken from a document shows in a phrase; a longer one
// shows its first characters and "…".
inline constexpr std::size_t LONGEST_SHOWN_VALUE = 160;

// A passage as one phrase: the excerpt in double quotes and a space before the joined changes
// ("A", "A and B", "A, B, and C").
std::string passage_text(const domain::FormattedPassage& passage);

// The line difference of one formatting difference: both previews, the summary "{label}:
// {passages}" and the label as its location. The indices are positions in the line lists.
domain::LineDifference formatting_difference(std::size_t left_index, std::size_t right_index,
                                             std::span<const Line> left_lines, std::span<const Line> right_lines,
                                             std::string label, std::span<const domain::FormattedPassage> passages);

}  // namespace quorvel::comparison::document::formatting
