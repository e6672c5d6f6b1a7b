#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "formats/data/data_format.hpp"

namespace quorvel::comparison::data_merge::layout {

// Where a comment begins in a line's body (no line ending): JSON "//" outside strings; YAML and
// TOML "#" after whitespace outside strings; none for INI and plist.
std::optional<std::size_t> comment_start(data::DataFormat format, std::string_view body);
// The body up to the comment, trimmed of white space at both ends.
std::string_view content_of(data::DataFormat format, std::string_view line);
// The comment with the white space before it; empty without one.
std::string_view comment_of(data::DataFormat format, std::string_view line);
// The run of carriage returns and line feeds that ends the line.
std::string_view ending(std::string_view line) noexcept;
// The run of spaces and tabs that starts the line.
std::string_view leading_space(std::string_view line) noexcept;
// The spaces that start the line (a tab ends the count).
std::size_t space_count(std::string_view line) noexcept;
// The line, after its spaces, begins with "- " or is a lone "-".
bool is_item(std::string_view line) noexcept;

// The target with the edits that turn the target rendering into the merged rendering, re-indented
// as the target indents; none when the renderings' lines cannot be placed in the target for sure.
std::optional<std::string> keep_layout(data::DataFormat format, std::string_view target,
                                       std::string_view target_rendering, std::string_view merged_rendering);

// The text with each line that is new or replaced against the reference given the comment that
// the own text carries on its one line of the same content (no comment when its lines of that
// content disagree or there is none).
std::string with_own_comments(data::DataFormat format, std::string_view text, std::string_view reference,
                              std::string_view own);

}  // namespace quorvel::comparison::data_merge::layout
