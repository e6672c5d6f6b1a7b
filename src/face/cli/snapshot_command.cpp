/*
 * Runs the snapshot save and turns its result into what the command prints. save_snapshot passes
 * the result straight on to save_snapshot_outcome, which only formats, so the wording can be
 * tested with a made-up record.
 */
#include "face/cli/snapshot_command.hpp"

#include <fmt/format.h>

#include "face/cli/terminal/sanitize.hpp"
#include "engines/folder/comparison/snapshot_saving.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::cli {

namespace {

constexpr auto SAVED = "Saved a snapshot of {} to {}: {}, {} hashed\n";
constexpr auto WARNING = "warning: {}\n";
constexpr auto FAILED = "{}: {}";

// "1 entry", "2 entries": the count in plain digits and the noun for it.
std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

}  // namespace

outcome::CommandOutcome save_snapshot_outcome(const std::expected<domain::FolderSnapshotSaved, errors::AppError>& saved,
                                              const arguments::SaveSnapshot& command) {
  if (!saved)
    return outcome::CommandOutcome::failure(
        fmt::format(FAILED, encodings::lossy_utf8(command.folder), saved.error().describe()));
  // The record carries its own warnings, so no warning lines are added that would break the JSON.
  if (command.json) return outcome::CommandOutcome::success(domain::saved_snapshot_json(*saved) + "\n");
  // Paths may hold control characters that a terminal would act on, hence sanitize_terminal. The
  // folder shown is the root in the saved record, not the folder as it was typed.
  std::string text = fmt::format(SAVED, terminal::sanitize_terminal(saved->summary.root),
                                 terminal::sanitize_terminal(saved->path),
                                 counted(saved->summary.entry_count, "entry", "entries"),
                                 counted(saved->summary.hashed_files, "file", "files"));
  // Each warning takes its own line after the saved line, in the same standard output.
  for (const std::string& warning : saved->warnings) text += fmt::format(WARNING, terminal::sanitize_terminal(warning));
  return outcome::CommandOutcome::success(std::move(text));
}

outcome::CommandOutcome save_snapshot(const arguments::SaveSnapshot& command) {
  const auto options = command.folder_settings.compare_options(false);
  return save_snapshot_outcome(comparison::folder::snapshot::save(command.folder, command.output, options), command);
}

}  // namespace quorvel::cli
