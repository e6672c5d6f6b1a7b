#pragma once

#include <string>

#include "cli/arguments/compare_options.hpp"
#include "cli/colour_decision.hpp"
#include "cli/terminal_result.hpp"

namespace quorvel::cli {

// The text of `--format terminal` for one executed comparison: a body chosen by the mode (the
// text diff, structured differences, values, table rows, document lines, folder entries, binary
// and image facts), "No differences found" when nothing differs, the API findings, and a tail
// of column lines, warnings and notes. Colour is decided from the options and the process.
std::string terminal_report(const TerminalExecution& execution, const arguments::CompareOptions& options);

// The same with the colour decided from the given environment.
std::string terminal_report(const TerminalExecution& execution, const arguments::CompareOptions& options,
                            const ColourEnvironment& environment);

// The heading and each difference with its left and right values; the raw differences when
// they do not read as structured differences.
std::string terminal_value_report(const TerminalResult& result, bool colour);

// The heading and each changed table row with its cells.
std::string terminal_csv_report(const TerminalResult& result, bool colour);

}  // namespace quorvel::cli
