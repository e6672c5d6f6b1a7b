#pragma once

#include <string>
#include <string_view>

namespace quorvel::cli::terminal {

// The text as a double-quoted literal: quotes and backslashes escaped, \n \r \t and \0
// for those characters, \u{hex} for other control or unprintable characters.
std::string quoted_form(std::string_view text);

}  // namespace quorvel::cli::terminal
