#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// Presentations as text, slide by slide: a "[slide]" line opens each slide, "[hidden slide]"
// follows for a hidden one, then the slide's text, its "[notes] " lines and, for PowerPoint, its
// "[comment] ", "[link] " and "[image] " lines.
namespace quorvel::comparison::document {

// One PowerPoint slide part as text. `side_parts` holds the slides' relationship parts, the notes
// slides and the comment parts by entry name; each picture line of `image_lines` (sorted) that
// the slide shows is placed on it and recorded in `placed`.
std::string powerpoint_slide_text(std::string_view part_name, std::string_view xml,
                                  const std::unordered_map<std::string, std::string>& side_parts,
                                  std::span<const std::string> image_lines, std::unordered_set<std::string>& placed);

// Every slide of an OpenDocument presentation part (content.xml), joined by line feeds.
std::string extract_opendocument_slides(std::string_view xml);

// A slide relationship's target as an entry name: "/" drops, else relative to "ppt/slides/".
std::string resolve_slide_target(std::string_view target);

namespace slide_comments {

// A comment element's start in a comment part: `<` then an optional alphanumeric namespace
// prefix with its colon, "cm", and white space or ">" (the prefixed form tried first).
struct CommentStart {
  std::size_t begin = 0;
  std::string_view prefix;  // colon included; empty for a bare cm element
};
std::optional<CommentStart> find_comment(std::string_view text, std::size_t from);

}  // namespace slide_comments

}  // namespace quorvel::comparison::document
