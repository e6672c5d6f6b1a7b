/*
 * Sorts the entries of an environment text into variables, replaced values and malformed
 * stretches, and words the latter two as warnings. parse drops the byte-order mark, splits the
 * lines and takes scan's entries in order; blank lines and comments leave nothing behind.
 * warning_messages works from the parsed result alone.
 */
#include "formats/env/parsed_env.hpp"

#include <fmt/format.h>

#include "formats/env/entries.hpp"

namespace quorvel::comparison::env {

namespace {

constexpr auto DUPLICATE_VARIABLE = "{} environment file contains duplicate variable {}";
constexpr auto MALFORMED_INPUT = "{} environment file has malformed input on {}";

// Joins with line feeds, so the carriage returns dropped by env_lines do not come back.
std::string raw_text(const std::vector<std::string_view>& lines, const EnvEntry& entry) {
  std::string text(lines[entry.first_line]);
  for (std::size_t i = entry.first_line + 1; i < entry.end_line; ++i) {
    text += '\n';
    text.append(lines[i]);
  }
  return text;
}

}  // namespace

ParsedEnv parse(std::string_view text) {
  const std::vector<std::string_view> lines = env_lines(without_bom(text));
  ParsedEnv parsed;
  for (EnvEntry& entry : scan(lines)) {
    const bool assignment = entry.kind == EnvEntry::Kind::Assignment;
    // A key block that ran on passes both tests: it is recorded here and still stored below.
    if (entry.kind == EnvEntry::Kind::Malformed || (assignment && !entry.well_formed))
      parsed.malformed.emplace_back(fmt::format("line {}", entry.first_line + 1), raw_text(lines, entry));
    if (!assignment) continue;
    // try_emplace leaves its arguments untouched when the name exists, so entry.value can still be
    // moved from below.
    const auto [at, added] = parsed.variables.try_emplace(std::move(entry.key), std::move(entry.value));
    if (!added) {
      parsed.duplicates.emplace_back(at->first, std::move(at->second));
      at->second = std::move(entry.value);
    }
  }
  return parsed;
}

std::vector<warnings::SourceWarning> warning_messages(const ParsedEnv& parsed, std::string_view side_label) {
  std::vector<warnings::SourceWarning> out;
  out.reserve(parsed.duplicates.size() + parsed.malformed.size());
  for (const auto& [name, replaced] : parsed.duplicates)
    out.push_back(warnings::SourceWarning::paired(fmt::format(DUPLICATE_VARIABLE, side_label, name),
                                                  fmt::format("duplicate {}={}", name, replaced)));
  for (const auto& [location, raw] : parsed.malformed)
    out.push_back(warnings::SourceWarning::paired(fmt::format(MALFORMED_INPUT, side_label, location),
                                                  fmt::format("malformed {}", raw)));
  return out;
}

}  // namespace quorvel::comparison::env
