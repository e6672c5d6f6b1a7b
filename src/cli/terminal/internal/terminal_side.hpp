#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "comparison/text/compared_values.hpp"
#include "comparison/text/lines.hpp"

namespace quorvel::comparison::text_rules {
struct TextRules;
}

namespace quorvel::cli::terminal {

// One side of a text diff. Positions in `values`, `kept` and `keys` are key positions: the
// lines that take part in the diff, in order; `kept` maps each to its line number (from 0).
struct TerminalSide {
  std::vector<comparison::text::SourceLine> lines;
  std::vector<std::string_view> values;
  std::vector<std::size_t> kept;
  std::vector<std::string> keys;
  // Holds the values the rules made; `values` may point into it, so a side stays where it is made.
  comparison::text::ComparedValues compared;

  // The side of a text (a leading byte order mark dropped): without rules every line takes part
  // as it is; with rules, the lines the rules leave a value, blank values left out when blank
  // lines are ignored. `keys` stays empty.
  TerminalSide(std::string_view text, const comparison::text_rules::TextRules* rules);
  TerminalSide(const TerminalSide&) = delete;
  TerminalSide& operator=(const TerminalSide&) = delete;

  // Each key is the line's value and a terminator for its ending: "\n", "\r\n" or "\r" (all
  // "\n" when endings are normalized); a last line without an ending gets NUL under strict
  // final lines, else the side's dominant ending ("\n" when normalized).
  void make_keys(bool line_endings_normalized, bool strict_final_line);
};

}  // namespace quorvel::cli::terminal
