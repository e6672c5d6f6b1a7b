/*
 * Forwards to errors::quoted_form, so the escaping rules are kept in one place.
 */
#include "cli/terminal/quoted_form.hpp"

#include "errors/lossy_text.hpp"

namespace quorvel::cli::terminal {

std::string quoted_form(std::string_view text) { return errors::quoted_form(text); }

}  // namespace quorvel::cli::terminal
