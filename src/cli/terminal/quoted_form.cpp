#include "cli/terminal/quoted_form.hpp"

#include <unicode/uchar.h>

#include "errors/lossy_text.hpp"

namespace quorvel::cli::terminal {

namespace {

// Command-line messages also escape what a terminal would not show, or would show as a line break.
bool shown_escaped(char32_t value) {
  const auto category = u_charType(static_cast<UChar32>(value));
  return !u_isprint(static_cast<UChar32>(value)) || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::string quoted_form(std::string_view text) { return errors::quoted_literal(text, shown_escaped); }

}  // namespace quorvel::cli::terminal
