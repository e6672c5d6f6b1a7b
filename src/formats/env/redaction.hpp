#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::comparison::env {

// What stands for every value of an environment file: eight U+2022 bullets.
inline constexpr std::string_view MASK = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// The text with every value masked and its layout kept: one output line per line (a leading
// byte-order mark and carriage returns of line endings dropped), joined with line feeds.
std::string redact(std::string_view text);

// The same lines before they are joined, one per line of the text.
std::vector<std::string> redacted_lines(std::string_view text);

}  // namespace quorvel::comparison::env
