#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/office/formatting/shared_text.hpp"
#include "formats/office/formatting/vocabulary.hpp"

// Word's run and paragraph property elements, and the small readings every part of the
// formatting reader shares: attributes by local name, where an element stands, levels and start
// numbers, colours and highlight names.
namespace quorvel::comparison::document::formatting {

// The paragraph properties a Word paragraph, style or the document defaults state directly.
struct ParagraphProperties {
  // Paragraph style id ("pStyle").
  std::optional<SharedText> style;
  // Numbering instance id ("numId"), as written.
  std::optional<SharedText> num_id;
  // List level, from 0 ("ilvl").
  std::optional<std::uint8_t> level;
  // Alignment code ("jc").
  std::optional<std::uint8_t> alignment;

  friend bool operator==(const ParagraphProperties&, const ParagraphProperties&) = default;
};

struct HighlightColour {
  std::string_view value;
  std::string_view colour;
  std::string_view name;
};

// Word's 16 highlight colours: the attribute value, the colour, the name changes are told in.
inline constexpr std::array<HighlightColour, 16> HIGHLIGHT_COLOURS{{
    {"yellow", "FFFF00", "yellow"},
    {"green", "00FF00", "green"},
    {"cyan", "00FFFF", "cyan"},
    {"magenta", "FF00FF", "magenta"},
    {"blue", "0000FF", "blue"},
    {"red", "FF0000", "red"},
    {"darkBlue", "000080", "dark blue"},
    {"darkCyan", "008080", "dark cyan"},
    {"darkGreen", "008000", "dark green"},
    {"darkMagenta", "800080", "dark magenta"},
    {"darkRed", "800000", "dark red"},
    {"darkYellow", "808000", "dark yellow"},
    {"darkGray", "808080", "dark gray"},
    {"lightGray", "C0C0C0", "light gray"},
    {"black", "000000", "black"},
    {"white", "FFFFFF", "white"},
}};

// The value of the tag's first attribute whose local name is `name` (with case), decoded as XML
// attribute values are (references resolved, tab, line feed and carriage return as spaces); none
// when absent or when it does not decode (an entity that is not predefined, say). A malformed
// attribute ends the search.
std::optional<std::string> attribute(std::string_view tag, std::string_view name);

// The open names end with `path`, in order.
bool within(std::span<const std::string_view> open, std::span<const std::string_view> path) noexcept;
inline bool within(std::span<const std::string_view> open, std::initializer_list<std::string_view> path) noexcept {
  return within(open, std::span<const std::string_view>(path.begin(), path.size()));
}

// Trimmed text of an optional "+" and decimal digits whose value fits: at most 255, at most
// 4,294,967,295.
std::optional<std::uint8_t> parse_level(std::string_view text) noexcept;
std::optional<std::uint32_t> parse_start(std::string_view text) noexcept;

// Trimmed, without leading "#": "auto" in any case is "auto", anything else in upper case.
std::string colour_value(std::string_view text);

// The name of a highlight colour in the table, else "#" and the colour.
std::string highlight_name(std::string_view colour);

// Word's toggle value: absent is on; "0", "off", "none" and "false" are off; anything else is on.
bool toggle_value(const std::optional<std::string>& value) noexcept;

// One child element of a run-properties element ("rPr"), by its local name.
void apply_word_run(RunProperties& properties, std::string_view tag, std::string_view local, TextPool& pool);
// One child element of a paragraph-properties element ("pPr") or of its "numPr".
void apply_word_paragraph(ParagraphProperties& properties, std::string_view tag, std::string_view local,
                          TextPool& pool);

// Walks a part's elements, keeping the open local names: a start tag is handed over with the
// names open before it, then joins them; an end tag leaves them, then is handed over with the
// names after; an empty element is a start and an end with the same names. False when the XML is
// malformed (the walk ends there).
struct ElementEvent {
  bool start = false;
  // The start tag (name and attributes); empty for an end.
  std::string_view tag;
  std::string_view local;
  std::span<const std::string_view> open;
};
bool walk_elements(std::string_view part, const std::function<void(const ElementEvent&)>& handler);

}  // namespace quorvel::comparison::document::formatting
