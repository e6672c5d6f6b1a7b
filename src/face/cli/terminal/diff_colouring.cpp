#include "face/cli/terminal/internal/diff_colouring.hpp"

#include <optional>
#include <utility>

#include "face/cli/terminal/grammar_set.hpp"
#include "face/cli/terminal/highlight.hpp"
#include "face/cli/terminal/internal/theme.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::cli::terminal {

DiffColouring colour_sides(std::span<const std::string_view> left_lines, std::span<const std::string_view> right_lines,
                           const TerminalDiffOptions& options, std::span<const std::size_t> left_shown,
                           std::span<const std::size_t> right_shown, Walk walk, std::span<const SameLines> same) {
  // Chosen with or without colour: its name may be the header's title.
  const Grammar& grammar = choose_grammar(options.left_name, options.language, options.language_given);
  DiffColouring colouring;
  colouring.grammar_name = grammar.name();
  const textmate::Program* program = options.colour ? grammar.program() : nullptr;
  const Theme& theme = terminal_theme();
  auto colour = [&](std::span<const std::string_view> lines, std::span<const std::size_t> shown) {
    return highlight_lines(lines, program, theme, shown, walk);
  };
  // Sides that share lines share the parse of them.
  if (program != nullptr && walk == Walk::shown && !same.empty() && !left_shown.empty() && !right_shown.empty()) {
    auto [left, right] = highlight_pair(left_lines, right_lines, same, *program, theme, left_shown, right_shown);
    colouring.left = std::move(left);
    colouring.right = std::move(right);
    return colouring;
  }
  // Without rules nothing is parsed, and a side without shown lines needs no parse either.
  std::optional<ColouredLines> right;
  std::optional<threads::ScopedThread> thread;
  if (program != nullptr && !left_shown.empty() && !right_shown.empty()) {
    auto started = threads::ScopedThread::start({.name = "quorvel-colour"},
                                                [&] { right = colour(right_lines, right_shown); });
    if (started) thread = std::move(*started);
  }
  colouring.left = colour(left_lines, left_shown);
  // A thread that could not start, or that failed, leaves its side to this one.
  if (thread && !thread->join()) right.reset();
  colouring.right = right ? std::move(*right) : colour(right_lines, right_shown);
  return colouring;
}

}  // namespace quorvel::cli::terminal
