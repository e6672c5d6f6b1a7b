#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::comparison::text_rules {
struct TextRules;
}

namespace quorvel::comparison::text {
struct KeptAlignment;
}

namespace quorvel::cli::terminal {

// How one text diff is shown.
struct TerminalDiffOptions {
  // After "Quorvel · " in the header; the chosen grammar's name when absent.
  std::optional<std::string> title;
  std::string left_name;
  std::string right_name;
  // Chooses the grammar, with the left name's extension.
  std::string language;
  // Unchanged lines kept around each change.
  std::uint32_t context = 3;
  // The comparison's compiled text options; none when they did not compile.
  const comparison::text_rules::TextRules* rules = nullptr;
  // The language was given explicitly: it comes before the left name's extension.
  bool language_given = false;
  bool colour = false;
  // Line endings take no part in comparing lines.
  bool line_endings_normalized = true;
  // How the comparison lined up these texts' lines, read instead of lining them up again when it
  // is the same alignment; none: the texts are lined up here.
  const comparison::text::KeptAlignment* alignment = nullptr;
};

// The diff of two decoded texts as a person reads it in a terminal: a header naming both sides,
// then hunks of removed, added and unchanged lines with both line numbers in a gutter, each row
// coloured as a whole. The texts are diffed again here, with the comparison's rules, unless the
// comparison's own alignment serves.
std::string render_terminal_diff(std::string_view left, std::string_view right, const TerminalDiffOptions& options);

}  // namespace quorvel::cli::terminal
