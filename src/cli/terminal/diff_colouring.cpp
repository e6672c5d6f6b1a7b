/*
 * Colours both sides of a text diff with one grammar, so the same rules apply left and right. The
 * grammar is chosen from the left name and the language options; the right name plays no part.
 */
#include "cli/terminal/internal/diff_colouring.hpp"

#include "cli/terminal/grammar_set.hpp"
#include "cli/terminal/highlight.hpp"

namespace quorvel::cli::terminal {

DiffColouring colour_sides(std::span<const std::string_view> left_lines, std::span<const std::string_view> right_lines,
                           const TerminalDiffOptions& options, std::span<const std::size_t> left_shown,
                           std::span<const std::size_t> right_shown) {
  // Chosen with or without colour: its name may be the header's title.
  const Grammar& grammar = choose_grammar(options.left_name, options.language, options.language_given);
  DiffColouring colouring;
  colouring.grammar_name = grammar.name();
  // Each side goes in whole, together with its own list of shown lines.
  colouring.left = highlight_document(left_lines, grammar, options.colour, left_shown);
  colouring.right = highlight_document(right_lines, grammar, options.colour, right_shown);
  return colouring;
}

}  // namespace quorvel::cli::terminal
