/*
 * Builds the one-line verdict of a comparison from its mode name and counts. The optional parts
 * are strings that are either empty or bring their own leading separator, so one format can place
 * them side by side without stray punctuation.
 */
#include "face/cli/summary_line.hpp"

#include <fmt/format.h>

namespace quorvel::cli {

namespace {

constexpr auto SUMMARY_LINE = "{}: {} difference{}{} ({} added, {} removed, {} changed{}{}, {}{})\n";

std::string_view summary_plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

// Without a breaking count there is no part at all, even if to_review is set; a count of 0 still
// prints.
std::string summary_breaking_part(const CliExecution& execution) {
  if (!execution.breaking) return {};
  if (execution.to_review) return fmt::format("; {} breaking, {} to review", *execution.breaking, *execution.to_review);
  return fmt::format("; {} breaking", *execution.breaking);
}

// A table comparison counts cells; when its changed rows are fewer, it says in how many.
std::string summary_rows_part(const CliExecution& execution) {
  const auto* table = std::get_if<comparison::runner::TableResult>(&execution.run.differences);
  if (table == nullptr) return {};
  const std::size_t rows = table->differences.size();
  // Five changed cells in two rows give " in 2 rows"; for two cells in two rows the part would
  // only repeat the total.
  if (rows == 0 || rows == execution.run.summary.total) return {};
  return fmt::format(" in {} row{}", rows, summary_plural(rows));
}

}  // namespace

std::string summary_line(const CliExecution& execution) {
  const auto& s = execution.run.summary;
  const std::string formatting = s.formatting != 0 ? fmt::format("; {} of formatting", s.formatting) : std::string();
  const std::string moved = s.moved != 0 ? fmt::format(", {} moved", s.moved) : std::string();
  // Type changes count as changed: 1 changed and 2 type changes print as "3 changed". The mode
  // must be set, as it is read without a check.
  return fmt::format(SUMMARY_LINE, execution.mode->name, s.total, summary_plural(s.total), summary_rows_part(execution), s.added, s.removed,
                     s.changed + s.type_changes, formatting, moved, s.warning_note().value_or("0 warnings"),
                     summary_breaking_part(execution));
}

}  // namespace quorvel::cli
