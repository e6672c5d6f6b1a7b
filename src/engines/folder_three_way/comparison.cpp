/*
 * Compares two folders against the base they started from by joining pairwise folder comparisons.
 * compare refuses unusable paths, runs base with left, base with right and, unless left and right
 * are one folder, left with right, and strips each result to what is needed. combine then looks
 * every path up in these listings, takes a status from a decision table, and corrects it where a
 * folder could not be read. In the two base comparisons the base is always the left side, so
 * "Added" there means absent from the base. Folders above changes, the order and the summary
 * follow once all entries exist.
 */
#include "engines/folder_three_way/comparison.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "engines/folder/comparison/entry_points.hpp"
#include "engines/folder_three_way/pieces.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/path_components.hpp"

namespace quorvel::comparison::folder_three_way {

using domain::FolderDifferenceType;
using domain::FolderEntryDifference;

namespace {

// The messages with placeholders take the folder's role or side first and the path, where there is
// one, second.
constexpr auto DANGLING_LINK = "The {} folder {} is a link that leads nowhere or back to itself";
constexpr auto NOT_A_FOLDER = "The {} folder {} is not a folder that can be read";
constexpr auto BASE_IS_SIDE = "The base folder is the {} folder itself; choose the folder both folders started from";
constexpr std::string_view CANCELED = "Comparison canceled";
constexpr auto INSIDE_UNREAD_BASE = "Inside a folder that could not be read in the base, so it was not compared";
constexpr auto INSIDE_UNREAD_SIDE = "Inside a folder that could not be read on the {}, so it was not compared";
constexpr auto MOVED_FROM = "Moved on the {} from {}";
constexpr auto MOVED_TO = "Moved on the {} to {}";
constexpr auto ENTRIES_INSIDE_CHANGED = "Entries inside changed";

// How one pairwise comparison judged a path. Unknown must stay apart from Differs, because it
// leads to Unverified rather than to a claimed change.
enum class Verdict { Unknown, Same, Differs };

// ContainsChanges counts as Same because only the folder's contents differ, not the folder itself.
// A path without an entry is Unknown; decide tests presence separately, so this does not turn a
// missing file into an unread one.
Verdict verdict_of(Seen seen) {
  if (seen == nullptr) return Verdict::Unknown;
  switch (seen->difference_type) {
    case FolderDifferenceType::Unverified:
    case FolderDifferenceType::Unreadable: return Verdict::Unknown;
    case FolderDifferenceType::Identical:
    case FolderDifferenceType::ContainsChanges: return Verdict::Same;
    default: return Verdict::Differs;
  }
}

Seen find(const PathIndex& index, std::string_view path) {
  const auto found = index.find(path);
  return found == index.end() ? nullptr : found->second;
}

// A folder one comparison could not read: its path with "/" and the side that could not read it.
struct Unread {
  std::string prefix;
  std::string_view side;
};

// Gathers folders that were listed but not read. An unread base folder can turn up in both base
// comparisons, so a prefix is stored once for each side.
void collect_unread(std::vector<Unread>& unread, const domain::FolderComparisonResult& result, std::string_view first,
                    std::string_view second) {
  for (const FolderEntryDifference& entry : result.differences) {
    if (entry.difference_type != FolderDifferenceType::Unverified ||
        entry.entry_type != domain::EntryKind::Directory)
      continue;
    // Translates the comparison's own left or right into the role that folder plays here: in the
    // base and left comparison, Left means the base. An entry that does not name the left side
    // counts for the second.
    const std::string_view side = entry.unread_side == domain::UnreadSide::Left ? first : second;
    // The closing slash limits the match to what lies inside: "lib/" covers "lib/x" but neither
    // "lib" itself nor "library/x".
    std::string prefix = entry.relative_path + "/";
    const bool known = std::any_of(unread.begin(), unread.end(),
                                   [&](const Unread& u) { return u.prefix == prefix && u.side == side; });
    if (!known) unread.push_back(Unread{std::move(prefix), side});
  }
}

// The first match in collecting order wins, which decides the side named in the description when
// several folders cover the path. The pointer goes into the vector, which must not grow while it
// is in use.
const Unread* unread_above(const std::vector<Unread>& unread, std::string_view path) {
  for (const Unread& u : unread)
    if (path.starts_with(u.prefix)) return &u;
  return nullptr;
}

// The description is a view of a string literal in every row of decide, so it outlives the
// decision; combine copies it into the entry.
struct Decision {
  ThreeWayStatus status;
  std::string_view description;
};

// The first matching row of the decision table.
Decision decide(Seen a, Seen b, Verdict c) {
  // Either comparison can show that the base has the path. Any type other than Added proves it,
  // including unverified and unreadable entries.
  const bool in_base = (a != nullptr && a->difference_type != FolderDifferenceType::Added) ||
                       (b != nullptr && b->difference_type != FolderDifferenceType::Added);
  const bool in_left = a != nullptr && a->difference_type != FolderDifferenceType::Removed;
  const bool in_right = b != nullptr && b->difference_type != FolderDifferenceType::Removed;
  const Verdict va = verdict_of(a);
  const Verdict vb = verdict_of(b);
  using enum ThreeWayStatus;
  if (in_base && in_left && in_right) {
    // Unknown is tested before any change is claimed: with one side unread, neither "Unchanged"
    // nor "Changed on the left" could be backed.
    if (va == Verdict::Unknown || vb == Verdict::Unknown) return {Unverified, "Not compared"};
    // Only when both sides left the base does c matter, as it tells whether they made the same
    // change.
    if (va == Verdict::Differs && vb == Verdict::Differs) {
      if (c == Verdict::Unknown) return {Unverified, "Changed on both sides; whether alike was not compared"};
      if (c == Verdict::Differs) return {Conflict, "Changed on both sides, differently"};
      return {ChangedBoth, "Changed alike on both sides"};
    }
    if (va == Verdict::Differs) return {ChangedLeft, "Changed on the left"};
    if (vb == Verdict::Differs) return {ChangedRight, "Changed on the right"};
    return {Unchanged, "Unchanged"};
  }
  if (in_base && in_left) {
    // A removal against a changed file is a conflict, since taking the removal would lose the
    // change; against an untouched file it is a plain removal.
    if (va == Verdict::Differs) return {Conflict, "Changed on the left, removed on the right"};
    if (va == Verdict::Same) return {RemovedRight, "Removed on the right"};
    return {Unverified, "Removed on the right; the left was not compared"};
  }
  if (in_base && in_right) {
    if (vb == Verdict::Unknown) return {Unverified, "Removed on the left; the right was not compared"};
    if (vb == Verdict::Same) return {RemovedLeft, "Removed on the left"};
    return {Conflict, "Removed on the left, changed on the right"};
  }
  if (in_base) return {RemovedBoth, "Removed on both sides"};
  if (in_left && in_right) {
    if (c == Verdict::Unknown) return {Unverified, "Added on both sides; whether alike was not compared"};
    if (c == Verdict::Differs) return {Conflict, "Added on both sides, differently"};
    return {AddedBoth, "Added alike on both sides"};
  }
  if (in_left) return {AddedLeft, "Added on the left"};
  // Also reached when both base comparisons lack the path. combine adds such paths only below an
  // unread folder and replaces this status there.
  return {AddedRight, "Added on the right"};
}

// Rewrites the text of a one-sided addition or removal that its base comparison paired with
// another path. AddedLeft with the peer "old/x" becomes "Moved on the left from old/x", and a
// removal reads "to" instead. The status stays, so a move is still counted as one addition and one
// removal.
void note_move(ThreeWayFolderEntry& entry, Seen a, Seen b) {
  using enum ThreeWayStatus;
  const bool left = entry.status == AddedLeft || entry.status == RemovedLeft;
  const bool right = entry.status == AddedRight || entry.status == RemovedRight;
  if (!left && !right) return;
  const Seen seen = left ? a : b;
  if (seen == nullptr || !seen->move_peer_path) return;
  const bool added = entry.status == AddedLeft || entry.status == AddedRight;
  const std::string_view side = left ? "left" : "right";
  entry.description = added ? fmt::format(MOVED_FROM, side, *seen->move_peer_path)
                            : fmt::format(MOVED_TO, side, *seen->move_peer_path);
  entry.move_peer_path = seen->move_peer_path;
}

// Takes the type from the first comparison that knows it. When the sides disagree the base
// comparisons win over left and right, and "file" is the answer if none has a type.
std::string entry_type_of(Seen a, Seen b, Seen c) {
  for (const Seen seen : {a, b, c})
    if (seen != nullptr && seen->entry_type) return std::string(domain::spelling(*seen->entry_type));
  return "file";
}

// Adds one entry to the summary. Quiet directories are left out entirely, quiet files count as
// unchanged but not in the total, and everything else counts in both its own field and the total.
void count(ThreeWayFolderSummary& summary, const ThreeWayFolderEntry& entry) {
  using enum ThreeWayStatus;
  const bool quiet = entry.status == Unchanged || entry.status == ContainsChanges;
  if (quiet && entry.entry_type == "directory") return;
  switch (entry.status) {
    case Conflict: ++summary.conflicts; break;
    case ChangedLeft: ++summary.changed_left; break;
    case ChangedRight: ++summary.changed_right; break;
    case ChangedBoth: ++summary.changed_both; break;
    case AddedLeft: ++summary.added_left; break;
    case AddedRight: ++summary.added_right; break;
    case AddedBoth: ++summary.added_both; break;
    case RemovedLeft: ++summary.removed_left; break;
    case RemovedRight: ++summary.removed_right; break;
    case RemovedBoth: ++summary.removed_both; break;
    case Unverified: ++summary.unverified; break;
    case ContainsChanges:
    case Unchanged: ++summary.unchanged; break;
  }
  if (!quiet) ++summary.total;
}

// The pair's name in front keeps the same warning from two comparisons apart, while the set drops
// repeats within one and sorts them all.
void add_warnings(std::set<std::string>& warnings, const domain::FolderComparisonResult& result, std::string_view pair) {
  for (const std::string& warning : result.warnings) warnings.insert(fmt::format("{}: {}", pair, warning));
}

std::string shown(const std::filesystem::path& path) { return encodings::lossy_utf8(path.native()); }

// Refuses a path that is no readable folder, or a link that leads nowhere.
std::optional<errors::AppError> refuse_side(const std::filesystem::path& path, std::string_view name) {
  struct stat facts {};
  // lstat sees the link itself and stat follows it, so a link whose target cannot be reached gets
  // its own message instead of the general one below.
  if (::lstat(path.c_str(), &facts) == 0 && S_ISLNK(facts.st_mode) && ::stat(path.c_str(), &facts) != 0)
    return errors::AppError::native(fmt::format(DANGLING_LINK, name, shown(path)));
  if (::stat(path.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode))
    return errors::AppError::native(fmt::format(NOT_A_FOLDER, name, shown(path)));
  return std::nullopt;
}

// Uses the error_code form so that a path that cannot be resolved gives none instead of throwing;
// callers then skip the comparison by path.
std::optional<std::filesystem::path> canonical_form(const std::filesystem::path& path) {
  std::error_code error;
  auto result = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return result;
}

// Left and right given as one folder: by canonical path, or by device and inode.
bool one_folder(const std::filesystem::path& left, const std::filesystem::path& right) {
  const auto canonical_left = canonical_form(left);
  const auto canonical_right = canonical_form(right);
  if (canonical_left && canonical_right && file_io::same_components(*canonical_left, *canonical_right)) return true;
  struct stat left_facts {};
  struct stat right_facts {};
  // Catches one folder mounted at two places, where the canonical paths differ but device and
  // inode agree. A failing stat counts as two folders.
  return ::stat(left.c_str(), &left_facts) == 0 && ::stat(right.c_str(), &right_facts) == 0 &&
         left_facts.st_dev == right_facts.st_dev && left_facts.st_ino == right_facts.st_ino;
}

// Keeps of each entry only what combining reads: three listings of a large tree are held at once.
void keep_what_combining_reads(domain::FolderComparisonResult& result) {
  for (FolderEntryDifference& entry : result.differences) {
    entry.left_relative_path.reset();
    entry.right_relative_path.reset();
    entry.left_modified.reset();
    entry.left_hash.reset();
    entry.right_hash.reset();
    entry.left_target.reset();
    entry.right_target.reset();
    entry.left_fingerprint.reset();
    entry.right_fingerprint.reset();
    entry.left_version.reset();
    entry.right_version.reset();
    // Swapping with an empty string gives the buffer back; clear would normally keep the capacity.
    std::string().swap(entry.description);
    entry.archive_contents.reset();
    entry.contained.reset();
    entry.similar_peer.reset();
    entry.moved_folder_peer.reset();
    entry.last_sync.reset();
  }
  result.differences.shrink_to_fit();
  result.left_out_sample = {};
}

}  // namespace

// A null left_right means that left and right are one folder. The inputs must outlive the call's
// work, because the indexes hold pointers to their entries.
ThreeWayFolderResult combine(const domain::FolderComparisonResult& base_left,
                             const domain::FolderComparisonResult& base_right,
                             const domain::FolderComparisonResult* left_right) {
  const PathIndex a_index = by_path(base_left.differences);
  const PathIndex b_index = by_path(base_right.differences);
  const PathIndex c_index = left_right != nullptr ? by_path(left_right->differences) : PathIndex{};

  std::vector<Unread> unread;
  collect_unread(unread, base_left, "base", "left");
  collect_unread(unread, base_right, "base", "right");
  if (left_right != nullptr) collect_unread(unread, *left_right, "left", "right");

  std::vector<std::string_view> paths;
  paths.reserve(a_index.size() + b_index.size());
  for (const auto& [path, seen] : a_index) paths.push_back(path);
  for (const auto& [path, seen] : b_index) paths.push_back(path);
  // Below a folder that was not read in one of the comparisons, the base comparisons may have no
  // entry, so paths known only from left and right are added. Elsewhere both base comparisons
  // already list whatever exists on either side.
  if (!unread.empty())
    for (const auto& [path, seen] : c_index)
      if (unread_above(unread, path) != nullptr) paths.push_back(path);
  // unique only drops neighbours, so the sort has to come first; a path found in both base
  // comparisons would otherwise give two entries.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

  ThreeWayFolderResult result;
  result.entries.reserve(paths.size());
  for (const std::string_view path : paths) {
    const Seen a = find(a_index, path);
    const Seen b = find(b_index, path);
    const Seen c = left_right != nullptr ? find(c_index, path) : nullptr;
    // Without a third comparison the two sides are the same folder, so every path is alike. With
    // one, a path it does not list is Unknown.
    const Verdict c_verdict = left_right != nullptr ? verdict_of(c) : Verdict::Same;
    const Decision decision = decide(a, b, c_verdict);
    ThreeWayFolderEntry entry;
    entry.relative_path = std::string(path);
    entry.status = decision.status;
    entry.description = std::string(decision.description);
    note_move(entry, a, b);
    // The base is the left side of both comparisons, so either can supply its size; the second
    // serves when the first has no size.
    if (a != nullptr && a->left_size) entry.base_size = a->left_size;
    else if (b != nullptr) entry.base_size = b->left_size;
    if (a != nullptr) {
      // Here the left folder is the right side of its comparison, hence the crossed names.
      entry.left_size = a->right_size;
      entry.left_modified = a->right_modified;
    }
    if (b != nullptr) {
      entry.right_size = b->right_size;
      entry.right_modified = b->right_modified;
    }
    entry.entry_type = entry_type_of(a, b, c);
    entry.in_archive = (a != nullptr && a->archive_path) || (b != nullptr && b->archive_path) ||
                       (c != nullptr && c->archive_path);
    // A missing entry normally means that the path exists in neither folder, but below an unread
    // folder it proves nothing. The decision above was drawn from that absence, so status, text
    // and move are replaced.
    if (a == nullptr || b == nullptr) {
      if (const Unread* above = unread_above(unread, path)) {
        entry.status = ThreeWayStatus::Unverified;
        entry.description = above->side == "base" ? std::string(INSIDE_UNREAD_BASE)
                                                  : fmt::format(INSIDE_UNREAD_SIDE, above->side);
        entry.move_peer_path.reset();
        if (c != nullptr) {
          // Left with right names the sides as the entry does, so nothing is crossed here. Only
          // gaps are filled.
          if (!entry.left_size) entry.left_size = c->left_size;
          if (!entry.right_size) entry.right_size = c->right_size;
        }
      }
    }
    result.entries.push_back(std::move(entry));
  }

  // Folders unchanged themselves that hold changed entries.
  std::unordered_set<std::string_view> above_changes;
  for (const ThreeWayFolderEntry& entry : result.entries) {
    if (entry.status == ThreeWayStatus::Unchanged || entry.status == ThreeWayStatus::ContainsChanges) continue;
    std::string_view path = entry.relative_path;
    for (auto slash = path.rfind('/'); slash != std::string_view::npos; slash = path.rfind('/', slash - 1)) {
      // A folder already in the set had its own parents added with it, so the climb can stop.
      // "a/b/c.txt" adds "a/b" and "a"; a later "a/b/d.txt" stops at "a/b".
      if (!above_changes.insert(path.substr(0, slash)).second) break;
      // Without this stop, slash - 1 would wrap around to the largest value and the search would
      // begin again at the end of the path.
      if (slash == 0) break;
    }
  }
  for (ThreeWayFolderEntry& entry : result.entries)
    if (entry.entry_type == "directory" && entry.status == ThreeWayStatus::Unchanged &&
        above_changes.contains(entry.relative_path)) {
      entry.status = ThreeWayStatus::ContainsChanges;
      entry.description = ENTRIES_INSIDE_CHANGED;
    }
  // Moves the entries, which ends the use of the views in above_changes.
  sort_for_listing(result.entries);
  for (const ThreeWayFolderEntry& entry : result.entries) count(result.summary, entry);

  std::set<std::string> warnings;
  add_warnings(warnings, base_left, "base and left");
  add_warnings(warnings, base_right, "base and right");
  if (left_right != nullptr) add_warnings(warnings, *left_right, "left and right");
  result.warnings.assign(warnings.begin(), warnings.end());
  return result;
}

// Turns off everything that hides entries. combine reads a missing path as absent from both
// folders, so a search text, a status filter or a page limit would turn into false additions and
// removals. Options not named here keep the caller's values.
folder::FolderCompareOptions listing_everything(folder::FolderCompareOptions options) {
  // Identical entries are needed too: a file untouched on the left and deleted on the right is
  // RemovedRight only if the left's entry is there to show it.
  options.show_identical = true;
  options.search.clear();
  options.status_filters.clear();
  options.offset = 0;
  options.limit = std::numeric_limits<std::uint64_t>::max();
  options.min_size.reset();
  options.max_size.reset();
  options.modified_after.reset();
  options.modified_before.reset();
  options.modified_within_days.reset();
  options.filter_side.clear();
  options.newer_side.reset();
  options.change_kind.reset();
  options.reuse_scan = false;
  return options;
}

// Checks are ordered from cheap to costly: the three paths, then base against each side, then the
// comparisons. The first failure ends the call with its error, and no partial result is returned.
std::expected<ThreeWayFolderResult, errors::AppError> compare(const std::filesystem::path& base,
                                                              const std::filesystem::path& left,
                                                              const std::filesystem::path& right,
                                                              const folder::FolderCompareOptions& options,
                                                              const Cancel& cancel) {
  for (const auto& [path, name] : {std::pair{&base, "base"}, {&left, "left"}, {&right, "right"}})
    if (auto refusal = refuse_side(*path, name)) return std::unexpected(std::move(*refusal));
  // If the base or a side has no canonical form, this check is passed over and the comparison
  // itself has to deal with the path.
  if (const auto canonical_base = canonical_form(base)) {
    for (const auto& [path, name] : {std::pair{&left, "left"}, {&right, "right"}}) {
      const auto canonical_side = canonical_form(*path);
      if (canonical_side && file_io::same_components(*canonical_base, *canonical_side))
        return std::unexpected(errors::AppError::native(fmt::format(BASE_IS_SIDE, name)));
    }
  }
  const folder::FolderCompareOptions listed = listing_everything(options);
  // An empty cancel callback means never cancelled; calling it without the test would throw if it
  // is a std::function.
  const folder::CancelCheck cancelled = [&cancel] { return cancel && cancel(); };
  const auto pairwise = [&](const std::filesystem::path& one, const std::filesystem::path& other)
      -> std::expected<domain::FolderComparisonResult, errors::AppError> {
    // Asked before each comparison, so a cancellation between two of them does not start the next
    // one.
    if (cancelled()) return std::unexpected(errors::AppError::native(std::string(CANCELED)));
    folder::FolderProgress progress(false);
    // Unkept: the folder comparison would otherwise hold all three for later listings.
    auto result = folder::compare_unkept(one, other, listed, cancelled, progress);
    // Stripped at once, before the next comparison starts, so that at most one full listing exists
    // at a time.
    if (result) keep_what_combining_reads(*result);
    return result;
  };
  auto base_left = pairwise(base, left);
  if (!base_left) return std::unexpected(std::move(base_left.error()));
  auto base_right = pairwise(base, right);
  if (!base_right) return std::unexpected(std::move(base_right.error()));
  // One folder as left and right: the folder comparison refuses a folder against itself, and
  // every path is alike on the two sides anyway.
  if (one_folder(left, right)) {
    // This branch skips the third comparison and with it the check made there, so a late
    // cancellation is tested here.
    if (cancelled()) return std::unexpected(errors::AppError::native(std::string(CANCELED)));
    return combine(*base_left, *base_right, nullptr);
  }
  auto left_right = pairwise(left, right);
  if (!left_right) return std::unexpected(std::move(left_right.error()));
  return combine(*base_left, *base_right, &*left_right);
}

}  // namespace quorvel::comparison::folder_three_way
