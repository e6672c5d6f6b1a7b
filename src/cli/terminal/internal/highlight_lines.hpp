#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "cli/terminal/highlight.hpp"

namespace quorvel::cli::terminal {

namespace textmate {
class Program;
}

// highlight_document with the rules and the theme given; without rules nothing is coloured.
HighlightMap highlight_lines(std::span<const std::string_view> lines, const textmate::Program* program,
                             const Theme& theme, std::span<const std::size_t> shown_lines);

}  // namespace quorvel::cli::terminal
