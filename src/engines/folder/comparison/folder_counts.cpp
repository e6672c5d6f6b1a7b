/*
 * Works out what folders and summaries say about the entries below them: which folders contain
 * changes, how many files and bytes they hold, and how many entries of each type there are.
 * Running comparisons note differences under a lock, while the other functions work on finished
 * records or difference lists. Files can be tallied through HeldFiles, whose finished map then
 * seeds the totals that are written into the folder records. Moves need care throughout, because
 * one move shows up as two entries and a moved folder brings its contents along.
 */
#include "engines/folder/comparison/folder_counts.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "engines/folder/comparison/compare_entry.hpp"
#include "engines/folder/scan_both.hpp"

namespace quorvel::comparison::folder {

namespace {

constexpr std::string_view CONTAINS_DESCRIPTION = "Folder contains differences";

bool is_move_half(const domain::FolderEntryDifference& d) {
  return d.difference_type == FolderDifferenceType::Added || d.difference_type == FolderDifferenceType::Removed;
}

// The folder's peer wins when both are set. The result refers into `d`, so it must not outlive it.
const std::optional<std::string>& peer_of(const domain::FolderEntryDifference& d) {
  return d.moved_folder_peer ? d.moved_folder_peer : d.move_peer_path;
}

// Either type being a directory is enough, so a type conflict between a file and a folder can
// count as a folder record too.
bool is_folder_record(const domain::FolderEntryDifference& d) {
  return d.entry_type == EntryKind::Directory || d.left_entry_type == EntryKind::Directory;
}

}  // namespace

// Records one difference and makes sure the folders above it are shown as containing changes. The
// lock is held throughout, so a reader taking the same mutex never sees a difference without its
// folders.
void FolderProgress::note_difference(const std::string& key, domain::FolderEntryDifference difference,
                                     const EntryMap& left, const EntryMap& right) {
  std::lock_guard lock(mutex);
  for (const std::string& folder : ancestor_paths(key)) {
    // Builds a folder's entry once, at the first change noted below it.
    if (state.folders_with_changes.contains(folder)) continue;
    const auto l = left.find(folder);
    const auto r = right.find(folder);
    const Entry* left_entry = l == left.end() ? nullptr : &l->second;
    const Entry* right_entry = r == right.end() ? nullptr : &r->second;
    const Entry* shown_entry = left_entry != nullptr ? left_entry : right_entry;
    // Names the folder by its left entry, or by its right one if the left has none. With neither
    // listed, the key itself is shown.
    const std::string shown = shown_entry == nullptr ? folder : shown_entry->unwrapped_path.value_or(shown_entry->relative_path);
    state.folders_with_changes.emplace(
        folder, entry_difference(shown, left_entry, right_entry, FolderDifferenceType::ContainsChanges,
                                 std::string(CONTAINS_DESCRIPTION)));
  }
  state.differences.insert_or_assign(key, std::move(difference));
  // Counts calls, not keys: noting the same key twice leaves one difference but adds 2.
  ++state.noted;
}

namespace {

template <typename Differences>
void count_all(domain::ComparisonSummary& summary, const Differences& differences) {
  // Collected in a pass of its own, so that the loop below knows every moved folder whatever the
  // order of the list.
  std::unordered_set<std::string> moved_folders;
  for (const auto& d : differences)
    if (!d.archive_path && d.entry_type == EntryKind::Directory && d.moved_folder_peer) moved_folders.insert(d.relative_path);
  std::set<std::pair<std::string, std::string>> moves;
  for (const auto& d : differences) {
    if (d.archive_path) continue;
    const auto& peer = peer_of(d);
    // An added or removed entry without a peer is no move and counts under its own type, even
    // inside a moved folder.
    if (!is_move_half(d) || !peer) {
      count_entry(summary, d.difference_type);
      continue;
    }
    if (!moved_folders.empty()) {
      // What moved inside a moved folder is covered by the folder's own move. With `a` moved to
      // `b`, a removed `a/x` with a peer adds nothing.
      const auto ancestors = ancestor_paths(d.relative_path);
      if (std::any_of(ancestors.begin(), ancestors.end(), [&](const std::string& a) { return moved_folders.contains(a); }))
        continue;
    }
    // Both halves are turned into the same (old path, new path) pair. Removed `a` with peer `b`
    // and added `b` with peer `a` each give (`a`, `b`), so the set takes it once and `moved` rises
    // by 1. A list holding just one half still counts the move.
    auto pair = d.difference_type == FolderDifferenceType::Removed ? std::pair{d.relative_path, *peer}
                                                                   : std::pair{*peer, d.relative_path};
    if (moves.insert(std::move(pair)).second) ++summary.moved;
  }
}

}  // namespace

void count_entries(domain::ComparisonSummary& summary, std::span<const domain::FolderEntryDifference> differences) {
  count_all(summary, differences);
}

void count_entries(domain::ComparisonSummary& summary, const folder_moves::DifferenceList& differences) {
  count_all(summary, differences);
}

// Takes two passes, as a folder's record may come before those of its contents. Unverified entries
// do not mark their folders, and only folders still called identical are changed, so an added or
// removed folder keeps its type.
void mark_folders_with_changes(std::span<EntryRecord> records) {
  std::unordered_set<std::string> with_changes;
  for (const EntryRecord& record : records) {
    const FolderDifferenceType type = record.difference.difference_type;
    if (type == FolderDifferenceType::Identical || type == FolderDifferenceType::Unverified) continue;
    for (std::string& key : listing_ancestors(record.key, record.archive_key_length)) with_changes.insert(std::move(key));
  }
  if (with_changes.empty()) return;
  for (EntryRecord& record : records) {
    auto& d = record.difference;
    if (d.difference_type == FolderDifferenceType::Identical && d.entry_type == EntryKind::Directory &&
        with_changes.contains(record.key)) {
      d.difference_type = FolderDifferenceType::ContainsChanges;
      d.description = std::string(CONTAINS_DESCRIPTION);
    }
  }
}

// Gathers neighbouring files of one folder into a run, so the folders above are walked once for
// each run and not for each file. Keys that arrive in another order give the same totals, only
// with more flushes.
void HeldFiles::add(std::string_view key, std::uint64_t left_size, std::uint64_t right_size) {
  const std::size_t slash = key.rfind('/');
  // A file at the top is held by no folder.
  if (slash == std::string_view::npos) return;
  const std::string_view folder = key.substr(0, slash);
  if (folder != folder_) {
    flush();
    folder_ = std::string(folder);
  }
  ++run_.files;
  run_.left_size += left_size;
  run_.right_size += right_size;
}

// Adds the run to its folder and to all folders above. For two files in `a/b`, both `a/b` and `a`
// gain 2 files and their sizes.
void HeldFiles::flush() {
  if (run_.files == 0) return;
  std::vector<std::string> folders = ancestor_paths(folder_);
  folders.insert(folders.begin(), folder_);
  for (const std::string& folder : folders) {
    domain::FolderContained& c = held_[folder];
    c.files += run_.files;
    c.left_size += run_.left_size;
    c.right_size += run_.right_size;
  }
  // Cleared so that a second flush adds nothing; `folder_` stays, and more files of that folder
  // simply start a new run.
  run_ = {};
}

HeldByFolders HeldFiles::finish() && {
  // The last run has had no change of folder to flush it, and would be lost without this.
  flush();
  return std::move(held_);
}

// Adds each file record to the folders above it, on top of the counts in `held`, then stores the
// totals in the folder records. A file given both in `held` and as a record would be counted
// twice.
void add_what_folders_hold(std::span<EntryRecord> records, HeldByFolders held) {
  std::unordered_map<std::string, std::string> folder_peers;
  for (const EntryRecord& record : records)
    if (record.difference.moved_folder_peer) folder_peers[record.key] = *record.difference.moved_folder_peer;
  HeldByFolders counts = std::move(held);
  const auto add_sizes = [](domain::FolderContained& c, const domain::FolderEntryDifference& d) {
    c.left_size += d.left_size.value_or(0);
    c.right_size += d.right_size.value_or(0);
  };
  for (const EntryRecord& record : records) {
    if (record.archive_key_length) continue;
    const auto& d = record.difference;
    const auto ancestors = ancestor_paths(record.key);
    if (is_folder_record(d)) {
      // A folder in a type conflict adds its sizes to the folders above but no file and no
      // difference. Other folder records add nothing, as their files count for themselves.
      if (d.difference_type == FolderDifferenceType::TypeConflict)
        for (const std::string& folder : ancestors) add_sizes(counts[folder], d);
      continue;
    }
    const bool differs = d.difference_type != FolderDifferenceType::Identical &&
                         d.difference_type != FolderDifferenceType::ContainsChanges;
    // The topmost folder whose move carried this file along: folders from it down do not count
    // the file as a difference.
    std::optional<std::size_t> cut;
    if (d.move_peer_path && !folder_peers.empty()) {
      // Goes from the last ancestor to the first, which is the folder nearest the file, so the
      // first match is the topmost one. The added slash keeps the peer `c/b` from matching
      // `c/bb/x`.
      for (std::size_t i = ancestors.size(); i-- > 0;) {
        const auto peer = folder_peers.find(ancestors[i]);
        if (peer != folder_peers.end() && d.move_peer_path->starts_with(peer->second + "/")) {
          cut = i;
          break;
        }
      }
    }
    for (std::size_t i = 0; i < ancestors.size(); ++i) {
      domain::FolderContained& c = counts[ancestors[i]];
      ++c.files;
      // Say `a/b` moved to `c/b` and took `a/b/x` along. The ancestors are `a/b`, `a` and `cut` is
      // 0, so `a` counts a difference and `a/b` does not, though both count the file.
      if (differs && (!cut || i > *cut)) ++c.differences;
      add_sizes(c, d);
    }
  }
  for (EntryRecord& record : records) {
    if (!is_folder_record(record.difference)) continue;
    const auto found = counts.find(record.key);
    // A folder with no entry in the map is left without `contained`, not given zeros.
    if (found == counts.end()) continue;
    record.difference.contained = found->second;
    counts.erase(found);
  }
}

namespace {

// Counts changed files whose larger side is above the limit; a missing size leaves the other to
// decide. With a limit of 100, sizes 80 and 120 count, while 100 and 100 do not.
template <typename Differences>
std::uint64_t count_over_limit(const Differences& differences, const FolderCompareOptions& options) {
  return static_cast<std::uint64_t>(std::count_if(differences.begin(), differences.end(), [&](const auto& d) {
    if (d.difference_type != FolderDifferenceType::Changed || d.entry_type != EntryKind::File) return false;
    std::optional<std::uint64_t> larger = d.left_size;
    if (d.right_size && (!larger || *d.right_size > *larger)) larger = d.right_size;
    return larger && *larger > options.maximum_content_size;
  }));
}

}  // namespace

std::uint64_t count_over_content_limit(std::span<const domain::FolderEntryDifference> differences,
                                       const FolderCompareOptions& options) {
  return count_over_limit(differences, options);
}

std::uint64_t count_over_content_limit(const folder_moves::DifferenceList& differences,
                                       const FolderCompareOptions& options) {
  return count_over_limit(differences, options);
}

}  // namespace quorvel::comparison::folder
