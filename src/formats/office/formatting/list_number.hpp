#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/office/formatting/shared_text.hpp"

namespace quorvel::comparison::document::formatting {

// A paragraph's list membership. The marker is the text of the item's level, composed once per
// level of a list from its start values; items are never counted, so inserting one changes no
// other item's marker. Ordered field by field: bulleted before numbered, lower levels first, an
// absent marker before any marker.
struct ListItem {
  bool numbered = false;
  // Counted from 1.
  std::uint8_t level = 0;
  // None for a bullet level or a level without a marker; shared by every item of its level.
  std::optional<SharedText> number;

  friend bool operator==(const ListItem&, const ListItem&) = default;
  friend std::strong_ordering operator<=>(const ListItem&, const ListItem&) = default;
};

// One level of one list definition.
struct ListLevel {
  std::optional<SharedText> number;
  bool numbered = false;

  friend bool operator==(const ListLevel&, const ListLevel&) = default;
};

// The value written in the number format of Word or OpenDocument that `format` names, exactly
// (with case): letters ("A", "upperLetter", "a", "lowerLetter"; at most 8 of one letter), roman
// numerals ("I", "upperRoman", "i", "lowerRoman"; at most 3,999), "decimalZero" (two digits at
// least), nothing ("", "none"), else decimal digits.
std::string list_number(std::uint32_t value, std::string_view format);

// The longest text list_number gives: "mmmdccclxxxviii".
inline constexpr std::size_t LONGEST_LIST_NUMBER = 15;

}  // namespace quorvel::comparison::document::formatting
