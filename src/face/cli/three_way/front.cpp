/*
 * Runs a three-way folder comparison, or a merge when an output folder is given, and turns the
 * result into a CommandOutcome holding the text and the exit status. The engine does the work and
 * returns an expected value; the two formatting functions take that value, so they can be called
 * without touching any folder. Both handle the error first, then JSON, then plain text. Paths,
 * descriptions and warnings are sanitized for the terminal in the text form, while the JSON form
 * relies on the writer's escaping.
 */
#include "face/cli/three_way/front.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "engines/folder_three_way/comparison.hpp"
#include "engines/folder_three_way/merge.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::cli::three_way {

namespace {

using comparison::folder_three_way::ThreeWayFolderEntry;
using comparison::folder_three_way::ThreeWayFolderResult;
using comparison::folder_three_way::ThreeWayMergeOutcome;
using comparison::folder_three_way::ThreeWayStatus;
using outcome::CommandOutcome;
using terminal::sanitize_terminal;

// Placeholders in these lines are filled by position, so a change of order here needs the same
// change in the matching format call.
constexpr auto MERGE_LINE = "{} {} {} into {}, {} merged by lines, {} left out as removed\n";
constexpr auto CONFLICT_LINE = "! {}  {}\n";
constexpr auto WARNING_LINE = "warning: {}\n";
constexpr auto COMPARISON_LINE = "three-way folder: {} {} since the base, {} {}\n";
constexpr auto ENTRY_LINE = "{} {}{}  {}\n";

// The sign points to the side that changed, with "=" for both. An entry that was not compared
// shares "=", so only its description tells the two apart.
std::string_view marker(ThreeWayStatus status) {
  using enum ThreeWayStatus;
  switch (status) {
    case Conflict: return "!";
    case ChangedLeft:
    case AddedLeft:
    case RemovedLeft: return "<";
    case ChangedRight:
    case AddedRight:
    case RemovedRight: return ">";
    case ChangedBoth:
    case AddedBoth:
    case RemovedBoth:
    case Unverified: return "=";
    case ContainsChanges:
    case Unchanged: return " ";
  }
  // Reached only for a value outside the enumerators. Since the switch has no default label, a
  // compiler can still warn when a new status is not handled.
  return " ";
}

// Looks the kind up in a short table of literals, so the returned view stays valid for the whole
// run.
std::string_view explanation(std::string_view kind) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> EXPLANATIONS = {{
      {"binary", "not text: the left side's version, choose which to keep"},
      {"markers", "conflict markers where both sides changed the same lines"},
      {"notRead", "could not be read: not written"},
      {"insideFile", "in a folder the other side replaced with a file or link, which is written instead: not written"},
      {"kindDiffers", "a file on one side and a folder on the other: the file not written, what the folder holds merged"},
      {"removedChanged", "removed on one side, changed on the other: the changed version kept"},
      {"notComparedRight", "not compared: the right side's version"},
  }};
  for (const auto& [known, words] : EXPLANATIONS)
    if (known == kind) return words;
  // Covers "notCompared" and also every kind the table does not know, so a new kind gets this
  // wording until it has a row of its own.
  return "not compared: the left side's version";
}

CommandOutcome failed(const errors::AppError& error) { return CommandOutcome::failure(error.describe()); }

// Joins the counts that are not zero, in table order. With 3 added on both, 1 removed on both and
// 2 not compared it gives "  3 added alike on both, 1 removed on both, 2 not compared" and a line
// break. Conflicts are left out because the headline already has them. When all counts are zero
// the result is empty, so no blank line appears.
std::string counts_line(const comparison::folder_three_way::ThreeWayFolderSummary& s) {
  const std::array<std::pair<std::uint64_t, std::string_view>, 10> counts = {{
      {s.changed_left, "changed on the left"},
      {s.changed_right, "changed on the right"},
      {s.changed_both, "changed alike on both"},
      {s.added_left, "added on the left"},
      {s.added_right, "added on the right"},
      {s.added_both, "added alike on both"},
      {s.removed_left, "removed on the left"},
      {s.removed_right, "removed on the right"},
      {s.removed_both, "removed on both"},
      {s.unverified, "not compared"},
  }};
  std::string line;
  for (const auto& [count, label] : counts) {
    if (count == 0) continue;
    // An empty line means that this is the first count shown, whatever its place in the table: it
    // gets the indent, later ones a comma.
    line += line.empty() ? "  " : ", ";
    line += fmt::format("{} {}", count, label);
  }
  if (!line.empty()) line += '\n';
  return line;
}

}  // namespace

CommandOutcome comparison_outcome(const std::expected<ThreeWayFolderResult, errors::AppError>& result,
                                  const ThreeWayOptions& options) {
  if (!result) return failed(result.error());
  // Differences alone do not change the status; the option has to ask for it. With a total of 2
  // the status is 1 with the option and 0 without.
  const int status = options.exit_code && result->summary.total != 0 ? 1 : 0;
  if (options.json) {
    // The whole result is written, so options.all has no effect on JSON.
    CommandOutcome done = CommandOutcome::success(value::to_pretty_json(to_value(*result)) + "\n");
    // Replaces the status set by success(), here and in the text form below.
    done.exit_code = status;
    return done;
  }
  const auto& summary = result->summary;
  std::string text = fmt::format(COMPARISON_LINE, summary.total, summary.total == 1 ? "entry differs" : "entries differ",
                                 summary.conflicts, summary.conflicts == 1 ? "conflict" : "conflicts");
  text += counts_line(summary);
  for (const ThreeWayFolderEntry& entry : result->entries) {
    // A folder that merely contains changes is hidden like an unchanged entry, since the changed
    // entries inside have lines of their own.
    if (!options.all && (entry.status == ThreeWayStatus::Unchanged || entry.status == ThreeWayStatus::ContainsChanges))
      continue;
    // File names can hold control characters. An escape character in a path would otherwise reach
    // the terminal and could recolour or move the output.
    text += fmt::format(ENTRY_LINE, marker(entry.status), sanitize_terminal(entry.relative_path),
                        entry.entry_type == "directory" ? "/" : "", sanitize_terminal(entry.description));
  }
  for (const std::string& warning : result->warnings) text += fmt::format(WARNING_LINE, sanitize_terminal(warning));
  CommandOutcome done = CommandOutcome::success(std::move(text));
  done.exit_code = status;
  return done;
}

CommandOutcome merge_outcome(const std::expected<ThreeWayMergeOutcome, errors::AppError>& merged,
                             const ThreeWayOptions& options) {
  if (!merged) return failed(merged.error());
  // Unlike the comparison, a merge with conflicts gives 1 without options.exit_code being asked,
  // and a dry run does the same.
  const int status = merged->conflicts.empty() ? 0 : 1;
  if (options.json) {
    CommandOutcome done = CommandOutcome::success(value::to_pretty_json(to_value(*merged)) + "\n");
    done.exit_code = status;
    return done;
  }
  // A dry run differs only in the opening words; the counts are printed the same way.
  std::string text = fmt::format(MERGE_LINE, merged->dry_run ? "Would write" : "Wrote", merged->files_written,
                                 merged->files_written == 1 ? "file" : "files", sanitize_terminal(merged->output),
                                 merged->merged_cleanly.size(), merged->removed);
  for (const auto& conflict : merged->conflicts)
    text += fmt::format(CONFLICT_LINE, sanitize_terminal(conflict.relative_path), explanation(conflict.kind));
  for (const std::string& warning : merged->warnings) text += fmt::format(WARNING_LINE, sanitize_terminal(warning));
  CommandOutcome done = CommandOutcome::success(std::move(text));
  done.exit_code = status;
  return done;
}

// The presence of options.output alone chooses the merge, and it is dereferenced only in that
// branch. The dry_run option is passed on only there, so a plain comparison ignores it.
CommandOutcome outcome(const ThreeWayOptions& options) {
  const auto compare_options = options.folder.compare_options(false);
  if (options.output)
    return merge_outcome(comparison::folder_three_way::merge_into(options.base, options.left, options.right,
                                                                  *options.output, compare_options, options.dry_run),
                         options);
  return comparison_outcome(
      comparison::folder_three_way::compare(options.base, options.left, options.right, compare_options,
                                            [] { return false; }),
      options);
}

}  // namespace quorvel::cli::three_way
