#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "face/cli/terminal/highlight.hpp"
#include "face/cli/terminal/internal/highlight_lines.hpp"
#include "face/cli/terminal/text_diff.hpp"

namespace quorvel::cli::terminal {

// Line number (from 0) to the coloured text shown for it.
using ColouredLines = HighlightMap;

// The syntax colouring of one diff: the name of the grammar chosen for both sides (shown in the
// header when there is no title) and the coloured text of each side's shown lines. A shown line
// without coloured text is written as its safe plain text.
struct DiffColouring {
  std::string grammar_name;
  ColouredLines left;
  ColouredLines right;
};

// The one seam between the text diff and the syntax highlighter. With colour, the two sides are
// parsed at once, the right one on a thread of its own, joined before this returns; given the
// runs of lines the sides share, the right takes the left's parse of them instead.
DiffColouring colour_sides(std::span<const std::string_view> left_lines, std::span<const std::string_view> right_lines,
                           const TerminalDiffOptions& options, std::span<const std::size_t> left_shown,
                           std::span<const std::size_t> right_shown, Walk walk = Walk::shown,
                           std::span<const SameLines> same = {});

// render_terminal_diff with the sides coloured by the walk given: both walks give the same text.
std::string render_terminal_diff(std::string_view left, std::string_view right, const TerminalDiffOptions& options,
                                 Walk walk);

}  // namespace quorvel::cli::terminal
