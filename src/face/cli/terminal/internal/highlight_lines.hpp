#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

// highlight_document with the rules and the theme given; without rules nothing is coloured.
// The lines are parsed in `pieces` runs at once (0: as many as the lines and the cores make
// worth it), with what each finds the same as from one parse in order.
HighlightMap highlight_lines(std::span<const std::string_view> lines, const textmate::Program* program,
                             const Theme& theme, std::span<const std::size_t> shown_lines, Walk walk = Walk::shown,
                             std::size_t pieces = 0);

}  // namespace quorvel::cli::terminal
