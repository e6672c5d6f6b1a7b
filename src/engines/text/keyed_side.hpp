#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/text/compared_values.hpp"
#include "engines/text/edit_operation.hpp"
#include "engines/text/kept_alignment.hpp"
#include "engines/text/lines.hpp"
#include "formats/domain/line_difference.hpp"

namespace quorvel::comparison::text_rules {
struct TextRules;
}

namespace quorvel::comparison::text {

// One side of a line diff that is drawn again from the texts (the terminal diff, patches).
// Positions in `values`, `kept` and `keys` are key positions: the lines that take part in the
// diff, in order; `kept` maps each to its line number (from 0).
struct KeyedSide {
  std::vector<SourceLine> lines;
  std::vector<std::string_view> values;
  std::vector<std::size_t> kept;
  std::vector<std::string> keys;
  // Holds the values the rules made; `values` may point into it, so a side stays where it is made.
  ComparedValues compared;

  // The side of a text (a leading byte order mark dropped): without rules every line takes part
  // as it is; with rules, the lines the rules leave a value, blank values left out when blank
  // lines are ignored. `keys` stays empty.
  KeyedSide(std::string_view text, const text_rules::TextRules* rules);
  KeyedSide(const KeyedSide&) = delete;
  KeyedSide& operator=(const KeyedSide&) = delete;

  // Each key is the line's value and a terminator for its ending: "\n", "\r\n" or "\r" (all
  // "\n" when endings are normalized); a last line without an ending gets NUL under strict
  // final lines, else the side's dominant ending ("\n" when normalized).
  void make_keys(bool line_endings_normalized, bool strict_final_line);

  // Whether the side has no lines or its last line takes part.
  bool last_line_kept() const noexcept;
};

// The ending most of these lines have: CRLF when they outnumber LF and are at least as many as
// CR, CR when it outnumbers both, else LF.
domain::LineEnding dominant_line_ending(std::span<const SourceLine> lines);

// The edit script of two sides whose keys are made: aligned at the rules' sync points; with a
// number tolerance and no sync points, lines whose wording is equal and whose numbers lie within
// the tolerance count as equal.
EditScript keyed_script(const KeyedSide& left, const KeyedSide& right, const text_rules::TextRules* rules);

// keyed_script of two sides from the alignment a line comparison kept of the same texts, without
// lining the lines up again; keys are made only when a number tolerance needs them. None when
// the alignment cannot be the same: the rules, the line ending switch or the sides' compared
// lines differ from the comparison's, or a side compares a last line without a line break.
std::optional<EditScript> keyed_script_from(const KeptAlignment& kept, KeyedSide& left, KeyedSide& right,
                                            const text_rules::TextRules* rules, bool line_endings_normalized);

}  // namespace quorvel::comparison::text
