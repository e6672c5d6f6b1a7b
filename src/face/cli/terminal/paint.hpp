#pragma once

#include <string>
#include <string_view>

namespace quorvel::cli::terminal {

// Appends the text painted with an SGR code ("1;36", "38;2;120;155;255"): the code's escape
// sequence, the text and a reset with colour on; the text alone, unchanged, with colour off.
void append_painted(std::string& out, std::string_view code, std::string_view text, bool colour);

// The same as a new text.
std::string painted(std::string_view code, std::string_view text, bool colour);

// Appends the text painted and a line break after the reset, outside the painted span.
void append_painted_line(std::string& out, std::string_view code, std::string_view text, bool colour);

}  // namespace quorvel::cli::terminal
