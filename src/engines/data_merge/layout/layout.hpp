#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/data/data_format.hpp"

namespace quorvel::comparison::data_merge::layout {

// Where a comment begins in a line's body (the line without its ending): "//" outside strings in
// JSON, a "#" after white space outside strings in YAML and TOML, never in INI and property lists.
std::optional<std::size_t> comment_start(data::DataFormat format, std::string_view body);

// The body up to its comment, trimmed of white space at both ends.
std::string_view content_of(data::DataFormat format, std::string_view line);

// The comment with the white space before it; empty without one.
std::string_view comment_of(data::DataFormat format, std::string_view line);

// The run of carriage returns and line feeds that ends the line.
std::string_view ending(std::string_view line) noexcept;

// The run of spaces and tabs that starts the line.
std::string_view leading_space(std::string_view line) noexcept;

// The number of spaces that start the line (a tab ends the count).
std::size_t space_count(std::string_view line) noexcept;

// Whether the line, after its leading spaces, is a sequence item ("- " or a lone "-").
bool is_item(std::string_view line) noexcept;

// How the target indents what the writer indents with a given number of spaces, learned from the
// rendered lines that stand for target lines.
class Anchors {
 public:
  struct Anchor {
    std::size_t rendered = 0;     // the rendered line's index
    std::string_view leading;     // the leading white space of the target line it stands for
  };

  // Rendered line `rendered` (whose text is `line`) stands for a target line led by `leading`;
  // added in ascending rendered order.
  void add(std::size_t rendered, std::string_view line, std::string_view leading);

  // The lines joined, each led by the white space of the anchor nearest to rendered position
  // `position` with its space count and item flag (else its space count alone); a line without
  // any such anchor stays as it is.
  std::string indent(std::span<const std::string_view> lines, std::size_t position) const;

 private:
  std::map<std::pair<std::size_t, bool>, std::vector<Anchor>> by_kind_;
  std::map<std::size_t, std::vector<Anchor>> by_count_;
};

// The merged rendering carried into the target's own layout: the lines where the writer's text
// for the merged data differs from its text for the target's own data become edits of the
// target, re-indented as the target indents and keeping its comments and line endings; the rest
// of the target stays byte for byte. None when the rendered lines cannot be placed in the target
// with certainty.
std::optional<std::string> keep_layout(data::DataFormat format, std::string_view target,
                                       std::string_view target_rendering, std::string_view merged_rendering);

// The text with each line that is new or replaced against the reference given the comment that
// the own text carries on its one line of the same content (and no comment when the own text has
// none, or two different ones).
std::string with_own_comments(data::DataFormat format, std::string_view text, std::string_view reference,
                              std::string_view own);

}  // namespace quorvel::comparison::data_merge::layout
