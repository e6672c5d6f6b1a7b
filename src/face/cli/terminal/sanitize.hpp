#pragma once

#include <string>
#include <string_view>

namespace quorvel::cli::terminal {

// The text made safe to print on a terminal: line breaks, escapes and other controls are
// shown as visible symbols, and bidirectional overrides are spelled out, so that no
// outside text can move the cursor, colour the screen or reorder what is shown.
std::string sanitize_terminal(std::string_view text);

}  // namespace quorvel::cli::terminal
