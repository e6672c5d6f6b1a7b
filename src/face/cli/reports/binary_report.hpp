#pragma once

#include <string>

#include "face/cli/reports/terminal_result.hpp"
#include "base/value/value.hpp"

namespace quorvel::cli::reports {

// The heading and one block per element of the differences of a byte or image comparison: byte
// ranges, how the bytes were compared, the pixel comparison, and any other element as a
// structured difference.
std::string terminal_binary_report(const TerminalResult& result, bool colour);

// The unpainted lines of a pixel comparison element: dimensions, changed pixels, and the
// threshold, bounds, regions, ignored regions, offset, frame and metadata when they apply.
std::string terminal_image_lines(const value::Value& comparison);

}  // namespace quorvel::cli::reports
