/*
 * Masks the values of an environment text line by line. redacted_lines scans the same lines it
 * prints, and since the entries tile them, each line yields exactly one output line; redact joins
 * the result without a final line feed.
 */
#include "formats/env/redaction.hpp"

#include "formats/env/entries.hpp"

namespace quorvel::comparison::env {

std::vector<std::string> redacted_lines(std::string_view text) {
  const std::vector<std::string_view> lines = env_lines(without_bom(text));
  std::vector<std::string> out;
  out.reserve(lines.size());
  const auto masked = [](std::string_view kept) { return std::string(kept) + std::string(MASK); };
  for (const EnvEntry& entry : scan(lines)) {
    switch (entry.kind) {
      case EnvEntry::Kind::Blank:
      case EnvEntry::Kind::Comment: out.emplace_back(lines[entry.first_line]); break;
      case EnvEntry::Kind::Assignment:
      case EnvEntry::Kind::CommentedAssignment: {
        const std::string_view line = lines[entry.first_line];
        // Cuts after the first "=", which split_assignment had to find for this kind: "# KEY=old"
        // keeps "# KEY=".
        out.push_back(masked(line.substr(0, line.find('=') + 1)));
        for (std::size_t i = entry.first_line + 1; i < entry.end_line; ++i) out.emplace_back(MASK);
        break;
      }
      case EnvEntry::Kind::MaskedComment:
      case EnvEntry::Kind::Malformed:
        // Nothing is kept here, not even the text before an "=": "KEY==" becomes a bare mask.
        for (std::size_t i = entry.first_line; i < entry.end_line; ++i) out.emplace_back(MASK);
        break;
    }
  }
  return out;
}

std::string redact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  for (const std::string& line : redacted_lines(text)) {
    if (!first) out += '\n';
    first = false;
    out += line;
  }
  return out;
}

}  // namespace quorvel::comparison::env
