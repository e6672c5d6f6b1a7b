#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "face/cli/terminal/highlight.hpp"

namespace quorvel::cli::terminal {

namespace textmate {
class Program;
}

// How far, and how much of, a side the colouring works through. Both show the same texts.
enum class Walk : std::uint8_t {
  // Up to the last shown line, tokens and text only for shown lines: what colouring uses.
  shown,
  // Every line to the last, each tokenized and styled: kept to check the other against.
  full,
};

// A run of lines the two sides of a diff hold byte for byte alike.
struct SameLines {
  std::size_t left;   // the first line of the run on the left
  std::size_t right;  // and on the right
  std::size_t length;
};

// highlight_document with the rules and the theme given; without rules nothing is coloured.
// The lines are parsed in `pieces` runs at once (0: as many as the lines and the cores make
// worth it), with what each finds the same as from one parse in order.
HighlightMap highlight_lines(std::span<const std::string_view> lines, const textmate::Program* program,
                             const Theme& theme, std::span<const std::size_t> shown_lines, Walk walk = Walk::shown,
                             std::size_t pieces = 0);

// highlight_lines of both sides, shown as the walk that colouring uses. The left is parsed in
// pieces with all the cores; the right, in runs of `same` (ascending, apart), takes the states
// the left's parse went through wherever its own state allows, and parses the rest itself.
std::pair<HighlightMap, HighlightMap> highlight_pair(std::span<const std::string_view> left_lines,
                                                     std::span<const std::string_view> right_lines,
                                                     std::span<const SameLines> same,
                                                     const textmate::Program& program, const Theme& theme,
                                                     std::span<const std::size_t> left_shown,
                                                     std::span<const std::size_t> right_shown,
                                                     std::size_t pieces = 0);

}  // namespace quorvel::cli::terminal
