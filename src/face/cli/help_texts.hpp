#pragma once

#include <string>
#include <string_view>

namespace quorvel::cli {

// Placeholders of the stored help text and what the printed help puts in their place.
inline constexpr std::string_view COUNTED_PLACEHOLDER = "{counted}";
inline constexpr std::string_view REPORTED_PLACEHOLDER = "{reported}";
inline constexpr std::string_view REPORTED_MARK = " [default]";

// The line that follows the usage block after an argument error.
inline constexpr std::string_view HELP_HINT = "Run quorvel --cli --help for every option.";

// The help text as stored, placeholders included, without a final line break.
std::string_view stored_help_text() noexcept;

// The help text as printed: "{counted}" removed, "{reported}" marked as the default.
// It has no final line break; the printer adds one.
std::string help_text();

// The integration help (version-control configuration), without a final line break.
std::string_view integration_help() noexcept;

// The usage lines of a help text: what follows the first "Usage:" line up to the
// first blank line (the whole text when it has no "Usage:" line).
std::string_view usage_block(std::string_view help) noexcept;

// "Usage:", the usage block of the printed help, a blank line and HELP_HINT; no final
// line break. It follows the message of every argument error.
std::string usage_paragraph();

}  // namespace quorvel::cli
