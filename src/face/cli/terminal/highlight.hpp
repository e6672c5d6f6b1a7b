#pragma once

#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "face/cli/terminal/grammar_set.hpp"

namespace quorvel::cli::terminal {

class Theme;

// The colour theme of the terminal ("base16-ocean.dark"), loaded on first use in the process.
const Theme& terminal_theme();

// Line number (from 0) to the text shown for that line.
using HighlightMap = std::unordered_map<std::size_t, std::string>;

// The texts of the shown lines of one side. Without colour each is the line made safe for the
// terminal, and nothing is parsed. With colour every line up to the last shown one is parsed in
// order, so that a construct opened far above a shown line still colours it, and each span of a
// shown line is written as "\x1b[22;23;24m", "\x1b[38;2;R;G;Bm", then "\x1b[1m", "\x1b[3m",
// "\x1b[4m" for bold, italic and underline, then its safe text; no reset follows the last span.
// A line the highlighter cannot parse is shown as its safe plain text.
HighlightMap highlight_document(std::span<const std::string_view> lines, const Grammar& grammar, bool colour,
                                std::span<const std::size_t> shown_lines);

// Parses the lines with the grammar twice, once with the fast search that colouring uses and
// once with every pattern's own search, and describes the first line whose tokens differ; empty
// when none does, or when the grammar has no rules. For checking the fast search on large inputs.
std::string compare_searches(std::span<const std::string_view> lines, const Grammar& grammar);

// The same for lines that carry their text in a `text` member (as line splitting gives them).
template <typename Lines>
  requires requires(const Lines& lines) { std::string_view(std::begin(lines)->text); }
HighlightMap highlight_document(const Lines& lines, const Grammar& grammar, bool colour,
                                std::span<const std::size_t> shown_lines) {
  std::vector<std::string_view> texts;
  texts.reserve(std::size(lines));
  for (const auto& line : lines) texts.emplace_back(line.text);
  return highlight_document(std::span<const std::string_view>(texts), grammar, colour, shown_lines);
}

}  // namespace quorvel::cli::terminal
