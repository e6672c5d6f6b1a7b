#pragma once

#include <string>
#include <string_view>

namespace quorvel::comparison::api {

// An SQL script without its comments ("--", "/* */", and "#" where a dialect means one), quoted
// text as written, and the statement ends a script leaves implicit made explicit with ";": a batch
// separator line (GO) becomes one ";", and a statement keyword beginning a line outside
// parentheses ends the statement before it. Backslash escapes in single-quoted strings count
// only in texts that look like MySQL. Never fails.
std::string without_sql_comments(std::string_view text);

}  // namespace quorvel::comparison::api
