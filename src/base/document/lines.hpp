#pragma once

#include <array>
#include <optional>
#include <string_view>

// The prefixed lines of an extracted document text. Readers write comments, links, notes,
// pictures and picture descriptions as lines of their own, so that the line comparison shows a
// changed comment as a changed line and later steps can tell a line's kind from its first bytes.
namespace quorvel::comparison::document {

inline constexpr std::string_view COMMENT_PREFIX = "[comment] ";
inline constexpr std::string_view LINK_PREFIX = "[link] ";
inline constexpr std::string_view NOTES_PREFIX = "[notes] ";
inline constexpr std::string_view IMAGE_PREFIX = "[image] ";
inline constexpr std::string_view ALT_TEXT_PREFIX = "[alt text] ";
inline constexpr std::string_view HIDDEN_SLIDE_LINE = "[hidden slide]";
// The first line of every slide; not a line kind, it has readers of its own.
inline constexpr std::string_view SLIDE_LINE = "[slide]";

// The kind of a line: the first prefix it begins with, in this order, or the empty text for an
// ordinary line and for an absent one. Nothing is trimmed: a blank before the bracket makes an
// ordinary line.
constexpr std::string_view extracted_line_kind(std::optional<std::string_view> line) noexcept {
  if (!line) return {};
  constexpr std::array<std::string_view, 6> kinds{COMMENT_PREFIX, LINK_PREFIX,     NOTES_PREFIX,
                                                  IMAGE_PREFIX,   ALT_TEXT_PREFIX, HIDDEN_SLIDE_LINE};
  for (const std::string_view kind : kinds)
    if (line->starts_with(kind)) return kind;
  return {};
}

}  // namespace quorvel::comparison::document
