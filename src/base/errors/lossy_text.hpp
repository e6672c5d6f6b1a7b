#pragma once

#include <string>
#include <string_view>

namespace quorvel::errors {

// The text with its first character lower-cased by the full Unicode mapping (which may give
// more than one character); the rest unchanged. Text that does not start with valid UTF-8 is
// returned as it is.
std::string lower_first(std::string_view text);

// The text as a double-quoted literal: quotes, backslashes and control characters escaped,
// invalid UTF-8 replaced.
std::string quoted_literal(std::string_view text);

// The same literal, with `escaped` choosing which other characters are written as \u{hex}.
std::string quoted_literal(std::string_view text, bool (*escaped)(char32_t));

// The quoted form of command-line messages: the literal, with every other character that a
// terminal would not show, or would show as a line break, written as \u{hex} too.
std::string quoted_form(std::string_view text);

}  // namespace quorvel::errors
