#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "face/cli/arguments/compare_options.hpp"
#include "face/cli/cli_execution.hpp"
#include "face/cli/colour_decision.hpp"
#include "face/cli/outcome/command_outcome.hpp"

namespace quorvel::cli {

// The front of the comparison command: checks the report path, runs the comparison, renders it
// in the output format asked for (the terminal report on a terminal, else the summary line),
// and assembles the outcome with the exit status the comparison decided. Prints nothing.
outcome::CommandOutcome compare_outcome(arguments::CompareOptions options);

// The same, told whether standard output is a terminal.
outcome::CommandOutcome compare_outcome(arguments::CompareOptions options, bool output_is_terminal);

// The text of `--format terminal` for one executed comparison, by its mode's renderer; colour is
// decided from the options and the given environment.
std::string terminal_report(const CliExecution& execution, const arguments::CompareOptions& options,
                            const ColourEnvironment& environment);

// The notes on standard error after a report was written: an HTML report named otherwise, and a
// layout that the report does not have.
std::string report_notes(const export_::ReportSettings& report, const comparison::registry::Mode& mode);

// The encodings in which a unified diff's lines are written back: each side's own, UTF-8 when it
// has none or an unknown one; none when both are UTF-8.
std::optional<outcome::OutputEncodings> byte_encodings(const CliExecution& execution);

}  // namespace quorvel::cli
