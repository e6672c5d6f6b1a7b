/*
 * Scans the two sides of a folder comparison at the same time and joins the results into one pair
 * of entry maps with shared warnings. Each side runs on its own thread, which reads a recorded
 * snapshot, an archive or a plain folder and fills only that side's result. A stop flag shared by
 * both threads is part of the cancel check, so a failure on one side ends the other early. After
 * both threads are joined, the remaining steps depend on their order: pick the error to report,
 * prune folders by the include patterns, gather skipped keys, unwrap archives, then drop entries
 * the other side could not read.
 */
#include "engines/folder/scan_both.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "engines/folder/archives.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::folder {

std::vector<std::string> ancestor_paths(std::string_view path) {
  std::vector<std::string> ancestors;
  // A slash at position 0 has to end the walk: slash - 1 would wrap round to npos, and rfind would
  // start again from the end without stopping. So "/a" gives one empty ancestor.
  for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos;
       slash = slash == 0 ? std::string_view::npos : path.rfind('/', slash - 1)) {
    ancestors.emplace_back(path.substr(0, slash));
  }
  return ancestors;
}

std::expected<ScannedSide, errors::AppError> scan_side(const ScanContext& context, const std::filesystem::path& root,
                                                       std::string_view label, std::atomic<bool>& stop,
                                                       std::optional<std::string_view> password,
                                                       const snapshot::FolderSnapshotFile* recorded,
                                                       const std::vector<GlobSet>& snapshot_includes) {
  std::expected<ScannedSide, errors::AppError> side;
  if (recorded != nullptr) {
    side = snapshot::scan_snapshot(*recorded, root, context, snapshot_includes, label);
    // The entries count towards progress in one step, once the whole side is there; a side that
    // failed adds nothing.
    if (side && context.progress) context.progress->fetch_add(side->entries.size(), std::memory_order_relaxed);
  } else if (archives::is_archive_root(root)) {
    const archives::EntryFilter filter{context.options, context.ignore, context.include};
    side = archives::scan_archive_root(root, password, filter, label, context.cancelled, context.limit);
    if (side && context.progress) context.progress->fetch_add(side->entries.size(), std::memory_order_relaxed);
  } else {
    side = scan(root, context, label);
  }
  // Entries erased here are not added to skipped_keys, so they do not appear in the left-out count
  // or sample.
  if (side && recorded == nullptr && !snapshot_includes.empty()) {
    std::erase_if(side->entries, [&](const auto& item) {
      return !snapshot::included(snapshot_includes, item.second.relative_path, domain::spelling(item.second.kind));
    });
  }
  // A cancelled scan also arrives here as an error, so the flag may be set by a side that was
  // itself told to stop.
  if (!side) stop.store(true);
  return side;
}

void leave_out_unreadable(EntryMap& other_entries, const std::vector<UnreadableFolder>& folders,
                          std::string_view side, std::vector<std::string>& warnings) {
  for (const UnreadableFolder& folder : folders) {
    // The trailing slash keeps the folder's own entry and its similarly named neighbours: for
    // "photos" the prefix "photos/" matches "photos/a.jpg" but neither "photos" nor
    // "photos-2/c.jpg".
    const std::string prefix = folder.key + "/";
    std::uint64_t removed = 0;
    // The map is ordered by the key's bytes, so all keys with this prefix stand in one run that
    // starts at lower_bound.
    for (auto it = other_entries.lower_bound(prefix); it != other_entries.end() && it->first.starts_with(prefix);) {
      it = other_entries.erase(it);
      ++removed;
    }
    // With nothing removed there is no note, and the side's own warning about the folder stays in
    // the list.
    if (removed == 0) continue;
    std::string_view reason;
    if (folder.permission_denied) {
      reason = " because permission was denied";
      // The note below gives the folder and the reason, so it replaces the side's own warning,
      // found by its exact text. For other failures that warning stays, because the note does not
      // give their cause.
      if (auto own = std::find(warnings.begin(), warnings.end(), folder.message); own != warnings.end()) warnings.erase(own);
    }
    const std::string count = removed == 1 ? std::string("1 entry") : fmt::format("{} entries", removed);
    warnings.push_back(fmt::format("The {} folder \"{}\" could not be read{}, so {} in it on the other side {} not compared",
                                   side, folder.relative_path, reason, count, removed == 1 ? "was" : "were"));
  }
}

namespace {

// Prunes folders that neither match the include patterns nor lead to something kept on either
// side. With "*.txt", a left "a/b" holding just x.md survives if the right has "a/b/y.txt", so the
// folders still pair up.
void keep_included_folders(ScannedSide& left, ScannedSide& right, const GlobSet& include) {
  std::set<std::string> keep;
  for (const ScannedSide* side : {&left, &right}) {
    for (const auto& [key, entry] : side->entries) {
      // A file still in the map counts as wanted without a new match; a folder has to match by
      // itself before it protects its ancestors.
      if (entry.kind != EntryKind::Directory || include.matches(entry.relative_path))
        for (std::string& ancestor : ancestor_paths(key)) keep.insert(std::move(ancestor));
    }
  }
  // Pruning waits until both sides have added to `keep`, since an entry on the right can save a
  // folder on the left.
  for (ScannedSide* side : {&left, &right}) {
    for (auto it = side->entries.begin(); it != side->entries.end();) {
      if (it->second.kind == EntryKind::Directory && !include.matches(it->second.relative_path) && !keep.contains(it->first)) {
        // The key is copied before the erase, which destroys the node that holds it.
        side->skipped_keys.insert(it->first);
        it = side->entries.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// Flags the folder's own entry. That entry can be gone, for instance when a parent was unreadable
// on the other side and everything below it was left out, so a failed lookup is passed over.
void mark_unreadable(ScannedSide& side) {
  for (const UnreadableFolder& folder : side.unreadable_folders)
    if (auto found = side.entries.find(folder.key); found != side.entries.end()) found->second.content_unreadable = true;
}

}  // namespace

std::expected<ScannedSides, errors::AppError> scan_both(const std::filesystem::path& left, const std::filesystem::path& right,
                                                        const FolderCompareOptions& options, const GlobSet& ignore,
                                                        const GlobSet& include, const std::function<bool()>& cancelled,
                                                        std::atomic<std::uint64_t>& progress,
                                                        const snapshot::SnapshotSides& snapshots,
                                                        const std::function<void(std::span<const std::string>)>& left_files_found) {
  std::atomic<bool> stop{false};
  // The callback and the context refer to locals of this function, so both threads have to be
  // joined before it returns.
  const ScanContext context{options, ignore, include,
                            [&] { return cancelled() || stop.load(); }, entry_limit, &progress};
  // The copy shares the same stop flag and counter; just the left side reports its files as they
  // are found.
  ScanContext left_context = context;
  left_context.files_found = left_files_found;
  // An optional that is still empty after the join means that the thread ended without delivering
  // a result.
  std::optional<std::expected<ScannedSide, errors::AppError>> left_side;
  std::optional<std::expected<ScannedSide, errors::AppError>> right_side;
  const bool left_archive = !snapshots.left && archives::is_archive_root(left);
  const bool right_archive = !snapshots.right && archives::is_archive_root(right);
  // The archive readers' decoders want the stack that archive scans get everywhere.
  const auto settings = [](bool archive) {
    threads::ScopedThread::Settings settings;
    if (archive) settings.stack_bytes = archive_scan_stack_bytes;
    return settings;
  };
  auto left_thread = threads::ScopedThread::start(settings(left_archive), [&] {
    left_side = scan_side(left_context, left, "Left", stop, std::nullopt, snapshots.left.get(), snapshots.includes);
  });
  if (!left_thread) return std::unexpected(left_thread.error());
  auto right_thread = threads::ScopedThread::start(settings(right_archive), [&] {
    right_side = scan_side(context, right, "Right", stop, std::nullopt, snapshots.right.get(), snapshots.includes);
  });
  if (!right_thread) {
    // The running left thread uses this function's locals. It is told to stop, then joined, before
    // the error goes out.
    stop.store(true);
    (void)left_thread->join();
    return std::unexpected(right_thread.error());
  }
  // Both joins come before either check, so an early return cannot leave a thread running on dead
  // locals.
  const auto left_joined = left_thread->join();
  const auto right_joined = right_thread->join();
  if (!left_joined || !left_side)
    return std::unexpected(errors::AppError::native("The left folder scanner stopped unexpectedly"));
  if (!right_joined || !right_side)
    return std::unexpected(errors::AppError::native("The right folder scanner stopped unexpectedly"));
  const bool user_cancelled = cancelled();
  if (!*left_side) {
    // When the right side fails first, the left one ends as cancelled through the stop flag.
    // Unless the caller cancelled too, the right side's error is the real cause and is the one
    // returned.
    const bool left_stopped_for_right = left_side->error() == errors::cancelled_error() && !*right_side;
    if (!user_cancelled && left_stopped_for_right) return std::unexpected(right_side->error());
    return std::unexpected(left_side->error());
  }
  // The left side succeeded if this is reached, so it never set the stop flag and the error is the
  // right side's own.
  if (!*right_side) return std::unexpected(right_side->error());
  ScannedSide& l = **left_side;
  ScannedSide& r = **right_side;
  // This adds to skipped_keys, so it has to run before those sets are moved out below.
  if (!include.empty()) keep_included_folders(l, r, include);
  ScannedSides sides;
  sides.warnings = std::move(l.warnings);
  sides.warnings.insert(sides.warnings.end(), std::make_move_iterator(r.warnings.begin()),
                        std::make_move_iterator(r.warnings.end()));
  std::set<std::string> left_out = std::move(l.skipped_keys);
  // A key skipped on both sides counts once, as the merge is a set union.
  left_out.merge(r.skipped_keys);
  // Metadata goes first, so the search for a single top folder sees the maps without it.
  if (left_archive) archives::leave_out_mac_metadata(l.entries);
  if (right_archive) archives::leave_out_mac_metadata(r.entries);
  // Both decisions look at both sides as scanned, before either is unwrapped.
  const auto left_folder = left_archive ? archives::single_folder(l.entries, r.entries) : std::nullopt;
  const auto right_folder = right_archive ? archives::single_folder(r.entries, l.entries) : std::nullopt;
  if (left_folder) archives::unwrap_folder(l.entries, *left_folder);
  if (right_folder) archives::unwrap_folder(r.entries, *right_folder);
  leave_out_unreadable(r.entries, l.unreadable_folders, "left", sides.warnings);
  leave_out_unreadable(l.entries, r.unreadable_folders, "right", sides.warnings);
  mark_unreadable(l);
  mark_unreadable(r);
  sides.left_out_count = left_out.size();
  // The set iterates in byte order, so stopping at the cap leaves the smallest keys.
  for (const std::string& key : left_out) {
    if (sides.left_out_sample.size() == left_out_sample_size) break;
    sides.left_out_sample.push_back(key);
  }
  sides.left_entries = std::move(l.entries);
  sides.right_entries = std::move(r.entries);
  return sides;
}

std::expected<std::pair<std::filesystem::path, std::filesystem::path>, errors::AppError> canonical_roots(
    const std::filesystem::path& left, const std::filesystem::path& right) {
  // canonical clears the code when it succeeds, so one variable serves both calls. It fails on a
  // path that does not exist, and the left side's failure is reported first.
  std::error_code failure;
  auto left_canonical = std::filesystem::canonical(left, failure);
  if (failure)
    return std::unexpected(errors::AppError::for_source(
        errors::AppError::io(errors::IoError::from_errno(failure.value())), left.native(), "left"));
  auto right_canonical = std::filesystem::canonical(right, failure);
  if (failure)
    return std::unexpected(errors::AppError::for_source(
        errors::AppError::io(errors::IoError::from_errno(failure.value())), right.native(), "right"));
  return std::pair{std::move(left_canonical), std::move(right_canonical)};
}

}  // namespace quorvel::comparison::folder
