#pragma once

#include <string>

#include "face/cli/reports/terminal_result.hpp"

namespace quorvel::cli::reports {

// The report of a folder or archive comparison: the heading, one marked line per listed entry
// with short notes, the warnings, and the counts line.
std::string terminal_entry_report(const TerminalResult& result, bool colour);

}  // namespace quorvel::cli::reports
