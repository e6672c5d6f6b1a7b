#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "face/cli/reports/terminal_result.hpp"
#include "formats/domain/structured_difference.hpp"

namespace quorvel::cli::reports {

// SGR codes the reports share.
inline constexpr std::string_view HEADING_COLOUR = "1;36";
inline constexpr std::string_view ADDED_COLOUR = "32";
inline constexpr std::string_view REMOVED_COLOUR = "31";
inline constexpr std::string_view CHANGED_COLOUR = "33";
inline constexpr std::string_view DIM_COLOUR = "2";
inline constexpr std::string_view ROW_LINE_COLOUR = "38;2;120;155;255";

// The label of the comparison shown in headings: "Image" or "Spreadsheet" for a byte
// comparison of images, "Spreadsheet" for workbooks, else the mode's label.
std::string_view shown_mode_label(const TerminalResult& result);

// "Quorvel · LABEL · N differences" and "LEFT ↔ RIGHT", painted as one span, and a line break.
std::string terminal_heading(const TerminalResult& result, bool colour);

// The report with "No differences found" appended when the total is 0.
std::string said_when_matching(std::string report, std::uint64_t total, bool colour);

// One "warning: ..." line per warning, in order.
std::string terminal_warning_lines(std::span<const std::string> warnings, bool colour);

// The marker of the difference's kind, two spaces, its path when that says more, its
// description, and a line break.
std::string terminal_structured_line(const domain::StructuredDifference& difference, bool colour);

}  // namespace quorvel::cli::reports
