/*
 * Carries out one folder synchronization for the command line. sync_outcome refuses unusable
 * folders, compares them, sorts the differences into directions, and checks the plan for special
 * files, links and taken names before it starts the synchronization. Each direction with entries
 * is then handed over together with what the comparison recorded of them. The selections point
 * into the comparison's result, so that result must stay unchanged until the run ends. A dry run
 * stops after the checks and prints the plan.
 */
#include "face/cli/sync/front.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "dispatch/request/folder_settings.hpp"
#include "engines/folder/comparison/entry_points.hpp"
#include "engines/folder/scan_both.hpp"
#include "engines/folder/sync/paths.hpp"
#include "engines/folder/sync/request.hpp"
#include "engines/folder/sync_record/sync_record.hpp"
#include "face/cli/sync/outcome.hpp"
#include "base/encodings/utf8.hpp"
#include "base/platform/user_folders.hpp"

namespace quorvel::cli::sync {

namespace {

using domain::FolderDifferenceType;
using outcome::CommandOutcome;
namespace folder = comparison::folder;

constexpr const char* NOT_A_FOLDER = "{} is a file; --sync updates one folder from another";
constexpr const char* FOLDER_PROBLEM = "{}: {}";
constexpr std::string_view NOT_FOUND = "the folder was not found";
constexpr std::string_view DANGLING_LINK = "it is a link that leads nowhere or back to itself";
constexpr const char* SPECIAL_FILE = "{} is a named pipe, socket, or device; special files are never copied";
constexpr const char* INSIDE_LINK = "{} is inside a symbolic link; Quorvel never writes through links";
constexpr const char* CAP_NOTE =
    "note: this run considered the first {} of {} differences; run --sync again for the rest\n";

// Gives the words of a refusal, or nothing when the path leads to a folder. stat follows links, so
// a link to a folder passes. If stat fails, lstat looks at the path itself, to tell a link without
// a usable target from a plain missing folder.
std::optional<std::string> folder_refusal(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return std::nullopt;
    return fmt::format(NOT_A_FOLDER, encodings::lossy_utf8(path));
  }
  std::string_view reason = NOT_FOUND;
  if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) reason = DANGLING_LINK;
  return fmt::format(FOLDER_PROBLEM, encodings::lossy_utf8(path), reason);
}

// Without a record of an earlier sync nothing is decided, and the answer is false.
bool decided_by(const std::optional<domain::FolderLastSync>& last, std::string_view left, std::string_view right) {
  return last && last->left == left && last->right == right;
}

std::optional<std::string> special_file(const std::vector<std::pair<std::string_view, const Entries*>>& plan) {
  for (const auto& [direction, entries] : plan) {
    const bool left_to_right = direction == LEFT_TO_RIGHT;
    // Removed means present on the left only and Added on the right only, so which of them has a
    // source to copy depends on the direction.
    const FolderDifferenceType source_only = left_to_right ? FolderDifferenceType::Removed : FolderDifferenceType::Added;
    for (const domain::FolderEntryDifference* entry : *entries) {
      const auto type = entry->difference_type;
      // An entry found only at the target has no source. In a left-to-right run an Added entry
      // stands for a deletion on the right, and that does not copy a special file.
      if (type != source_only && type != FolderDifferenceType::Changed && type != FolderDifferenceType::TypeConflict)
        continue;
      if (source_kind(direction, *entry) == domain::EntryKind::Other)
        return fmt::format(SPECIAL_FILE, entry->relative_path);
    }
  }
  return std::nullopt;
}

// A failed check of a link on the way counts as safe here: the run checks every path again
// before it writes, and refuses what it cannot check.
std::optional<std::string> linked_part(const std::vector<Operation>& operations, const std::filesystem::path& left,
                                       const std::filesystem::path& right) {
  for (const Operation& op : operations) {
    // The path is checked under the folder of the side that the operation names.
    const std::filesystem::path& root = op.side == "right" ? right : left;
    std::vector<std::string> parts;
    if (op.action == "move") {
      // A move holds two paths in one string, and a link above either of them refuses the run.
      const std::size_t at = op.path.rfind(MOVE_JOIN);
      parts = {op.path.substr(0, at), op.path.substr(at + MOVE_JOIN.size())};
    } else {
      parts = {op.path};
    }
    for (const std::string& part : parts)
      if (auto linked = folder::has_linked_ancestor(root, part); linked && *linked) return fmt::format(INSIDE_LINK, part);
  }
  return std::nullopt;
}

void set_record_folder() {
  // If no data folder can be found, the record folder is left as it was.
  if (auto data = platform::app_folder(platform::UserFolder::data))
    folder::sync_record::set_folder(*data / std::string(folder::sync_record::RECORDS_FOLDER));
}

// The listed page of the comparison: its first `limit` differences in listing order. A two-way
// run keeps every pair, as its sync record learns from the identical files; a one-way run lists
// the same page from a comparison that keeps only what a listing shows, which takes less memory.
std::expected<domain::FolderComparisonResult, errors::AppError> listed_page(const std::filesystem::path& left,
                                                                            const std::filesystem::path& right,
                                                                            const folder::FolderCompareOptions& options,
                                                                            bool two_way) {
  if (two_way) return folder::compare(left, right, options);
  auto listed = folder::compare_complete(left, right, options);
  // Only the list is cut. matched keeps its value, so sync_outcome can still tell how many
  // differences were passed over.
  if (listed && listed->differences.size() > options.limit) listed->differences.resize(options.limit);
  return listed;
}

// The extra text goes to standard error, so that JSON on standard output can still be parsed.
CommandOutcome printed(const Outcome& outcome, bool json, std::string standard_error) {
  CommandOutcome result = CommandOutcome::success(json ? outcome_json(outcome) + "\n" : summary(outcome));
  result.standard_error = std::move(standard_error);
  return result;
}

}  // namespace

// Puts an entry in at most one list, with the tests in a fixed order: moves, clashes, the record
// of the last sync, then the newer side. The two direction lists hold pointers into entries, so
// the caller must keep that vector alive and unresized while it uses the plan.
TwoWayPlan two_way_plan(const std::vector<domain::FolderEntryDifference>& entries) {
  const auto conflicts = type_conflict_paths(entries);
  const auto move_folders = moved_entry_folders(entries);
  TwoWayPlan plan;
  for (const domain::FolderEntryDifference& entry : entries) {
    const auto type = entry.difference_type;
    const bool one_sided = type == FolderDifferenceType::Added || type == FolderDifferenceType::Removed;
    // Unverified entries and those with an archive path get no place in the plan; sync_outcome
    // lists the unverified ones itself.
    if ((!one_sided && type != FolderDifferenceType::Changed && type != FolderDifferenceType::TypeConflict) ||
        entry.archive_path)
      continue;
    if (one_sided && move_folders.contains(entry.relative_path)) continue;
    if (entry.move_peer_path) {
      plan.moved.push_back(entry.relative_path);
      continue;
    }
    bool clash = type == FolderDifferenceType::TypeConflict;
    // What lies below a clash clashes too: if "a" is a file on one side and a folder on the other,
    // "a/b.txt" cannot be synchronized by itself.
    for (const std::string& ancestor : folder::ancestor_paths(entry.relative_path)) clash = clash || conflicts.contains(ancestor);
    if (clash) {
      plan.clashes.push_back(entry.relative_path);
      continue;
    }
    const auto& last = entry.last_sync;
    // Present on the right only. If the left side deleted it since the last sync and the right is
    // unchanged, the deletion is carried over, which is why an Added entry can go left to right.
    // If the right is not unchanged, it is only reported. Without a recorded deletion it counts as
    // new and goes to the left.
    if (type == FolderDifferenceType::Added) {
      if (last && last->left == "deleted") {
        if (last->right == "unchanged") plan.left_to_right.push_back(&entry);
        else plan.changed_on_both_sides.push_back(entry.relative_path);
      } else {
        plan.right_to_left.push_back(&entry);
      }
      continue;
    }
    // The mirror case, present on the left only: a deletion on the right is carried to the left
    // only if the left is unchanged, and an entry without a recorded deletion goes to the right.
    if (type == FolderDifferenceType::Removed) {
      if (last && last->right == "deleted") {
        if (last->left == "unchanged") plan.right_to_left.push_back(&entry);
        else plan.changed_on_both_sides.push_back(entry.relative_path);
      } else {
        plan.left_to_right.push_back(&entry);
      }
      continue;
    }
    std::optional<std::string> earlier;
    // Both sides exist from here on. If the record says that just one side changed, that side is
    // passed on as the earlier answer; if both changed, neither may overwrite the other and the
    // pair is only reported.
    if (decided_by(last, "unchanged", "changed")) earlier = "right";
    else if (decided_by(last, "changed", "unchanged")) earlier = "left";
    else if (decided_by(last, "changed", "changed")) {
      plan.changed_on_both_sides.push_back(entry.relative_path);
      continue;
    }
    const auto newer = newer_side(std::move(earlier), entry);
    // No answer means no copy: the pair is reported as undecided and stays as it is.
    if (!newer) plan.undecided.push_back(entry.relative_path);
    else if (*newer == "left") plan.left_to_right.push_back(&entry);
    else plan.right_to_left.push_back(&entry);
  }
  return plan;
}

domain::FolderSyncExpectation expectation_of(const domain::FolderEntryDifference& entry) {
  // The values are matched by position, so they must follow the field order of
  // FolderSyncExpectation; two swapped values of the same type would still compile.
  return {entry.relative_path,    entry.left_relative_path, entry.right_relative_path, entry.left_fingerprint,
          entry.right_fingerprint, entry.left_version,       entry.right_version,       entry.left_hash,
          entry.right_hash,       entry.move_peer_path};
}

CommandOutcome sync_outcome(const arguments::SyncOptions& options) {
  // The left folder is checked first, and the first refusal ends the run before any comparison.
  for (const std::string* path : {&options.left, &options.right})
    if (auto refusal = folder_refusal(*path)) return CommandOutcome::failure(std::move(*refusal));
  const std::filesystem::path left(options.left);
  const std::filesystem::path right(options.right);
  if (auto distinct = folder::validate_distinct_roots(left, right); !distinct)
    return CommandOutcome::failure(distinct.error().describe());
  const bool two_way = options.direction == arguments::SyncDirection::Both;
  // This must come before the comparison, which in a two-way run already works with the sync
  // record.
  if (two_way) set_record_folder();

  // Shared, so that the synchronization and the closing comparison use the same options as this
  // first comparison.
  const auto compare_options =
      std::make_shared<const folder::FolderCompareOptions>(options.folder.compare_options(false));
  auto compared = listed_page(left, right, *compare_options, two_way);
  if (!compared) return CommandOutcome::failure(compared.error().describe());
  // A reference, not a copy: the selections below point at these very elements.
  const std::vector<domain::FolderEntryDifference>& entries = compared->differences;
  std::string note;
  // With 1000 entries listed out of 1500 matches, the note says "the first 1000 of 1500
  // differences".
  if (compared->matched > entries.size()) note = fmt::format(CAP_NOTE, entries.size(), compared->matched);

  Outcome outcome;
  outcome.dry_run = options.dry_run;
  // A dry run copies nothing, so it is not reported as verified even when verification was asked
  // for.
  outcome.verified = options.verify && !options.dry_run;
  for (const domain::FolderEntryDifference& entry : entries)
    if (entry.difference_type == FolderDifferenceType::Unverified) outcome.not_compared.push_back(entry.relative_path);
  outcome.warnings = compared->warnings;

  std::vector<std::pair<std::string_view, Entries>> directions;
  if (two_way) {
    TwoWayPlan plan = two_way_plan(entries);
    directions.emplace_back(LEFT_TO_RIGHT, std::move(plan.left_to_right));
    directions.emplace_back(RIGHT_TO_LEFT, std::move(plan.right_to_left));
    outcome.undecided = std::move(plan.undecided);
    outcome.changed_on_both_sides = std::move(plan.changed_on_both_sides);
    outcome.clashes = std::move(plan.clashes);
    outcome.moved = std::move(plan.moved);
  } else {
    const std::string_view direction =
        options.direction == arguments::SyncDirection::Right ? LEFT_TO_RIGHT : RIGHT_TO_LEFT;
    directions.emplace_back(direction, one_way(entries, direction, options.mirror));
  }
  std::vector<std::pair<std::string_view, const Entries*>> plan;
  // These pointers lead to the lists inside directions, which must not grow from here on.
  for (const auto& [direction, selected] : directions) plan.emplace_back(direction, &selected);
  if (auto refusal = special_file(plan)) return CommandOutcome::failure(std::move(*refusal));
  // Operations are listed in the order the directions will run, so a two-way plan shows left to
  // right first.
  for (const auto& [direction, selected] : directions) {
    auto planned = operations(direction, selected);
    outcome.operations.insert(outcome.operations.end(), std::make_move_iterator(planned.begin()),
                              std::make_move_iterator(planned.end()));
  }
  // The checks come before the dry-run exit, so a preview is refused for the same reasons as a
  // real run.
  if (auto refusal = linked_part(outcome.operations, left, right)) return CommandOutcome::failure(std::move(*refusal));
  if (auto refusal = name_taken_on_disk(outcome.operations, left, right, two_way))
    return CommandOutcome::failure(std::move(*refusal));
  if (options.dry_run) return printed(outcome, options.json, std::move(note));

  // Reached only by a real two-way run that has passed the checks above, before its first
  // synchronization.
  if (two_way) folder::sync_record::remember(left, right);
  for (const auto& [direction, selected] : directions) {
    // A direction with nothing selected makes no call and adds no operation id.
    if (selected.empty()) continue;
    std::vector<domain::FolderSyncExpectation> expectations;
    expectations.reserve(selected.size());
    for (const domain::FolderEntryDifference* entry : selected) expectations.push_back(expectation_of(*entry));
    folder::CopySettings settings{compare_options, true, true, options.verify};
    auto synchronized = folder::synchronize_entries_checked_with_options(left, right, std::move(expectations),
                                                                         std::string(direction), std::move(settings));
    // A failure ends the run at once. In a two-way run the left-to-right part may already be done
    // when right to left fails.
    if (!synchronized) return CommandOutcome::failure(command_line_words(synchronized.error().describe(), two_way));
    outcome.operation_ids.push_back(synchronized->operation_id);
    outcome.changed_entries += synchronized->changed_entries;
  }
  // The closing comparison only brings the pair's record up to date; its result and errors go.
  if (two_way) (void)folder::compare(left, right, *compare_options);
  return printed(outcome, options.json, std::move(note));
}

}  // namespace quorvel::cli::sync
