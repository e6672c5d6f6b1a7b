#pragma once

#include <string>

#include "face/cli/reports/terminal_result.hpp"
#include "dispatch/registry/terminal_view.hpp"

namespace quorvel::cli::reports {

// The body of a terminal report: what one way of showing records makes of the execution.
using TerminalBody = std::string (*)(const TerminalExecution& execution, const TerminalOptions& options, bool colour);

// One way of showing a mode's records on a terminal; the registry's table names one per mode by
// its view (`renderer_for`).
struct TerminalRenderer {
  TerminalBody body;
  // Whether the body lists the warnings itself, so that the tail shows neither them nor the
  // column lines and the warning note.
  bool lists_warnings = false;
};

// Structured lines without values (env files, databases).
extern const TerminalRenderer STRUCTURED_LIST;
// Structured lines with both values (HTTP messages).
extern const TerminalRenderer VALUE_LIST;
// Changed table rows with their cells; the titled text diff when nothing differs (CSV).
extern const TerminalRenderer TABLE_ROWS;
// Folder and archive entries with their own warnings and counts.
extern const TerminalRenderer ENTRY_LIST;
// Byte ranges and image facts.
extern const TerminalRenderer BYTE_REPORT;
// Lines of texts drawn from documents and notebooks.
extern const TerminalRenderer DOCUMENT_LIST;
// The text diff of a text comparison, under its ignore rules.
extern const TerminalRenderer TEXT_DIFF;
// The titled text diff of a data comparison; the values when a side has a very long line.
extern const TerminalRenderer DATA_DIFF;
// The titled text diff, then the API findings when there are any.
extern const TerminalRenderer TITLED_DIFF;

// The renderer of a view that a row of the registry's table names.
const TerminalRenderer& renderer_for(comparison::registry::TerminalView view) noexcept;

// The text of `--format terminal` for one executed comparison: the renderer's body, then a tail
// of git's header lines in the heading, column lines, warnings and notes.
std::string terminal_report(const TerminalRenderer& renderer, const TerminalExecution& execution,
                            const TerminalOptions& options, bool colour);

// The heading and each difference with its left and right values; the raw differences when
// they do not read as structured differences.
std::string terminal_value_report(const TerminalResult& result, bool colour);

// The heading and each changed table row with its cells.
std::string terminal_csv_report(const TerminalResult& result, bool colour);

}  // namespace quorvel::cli::reports
