/*
 * Turns two scanned archive tables into a folder comparison result. Members are paired by path in
 * one merge walk, put in natural path order and given a verdict each; the differing ones become
 * records first, removed and added records are then matched as moves, and identical ones follow up
 * to a limit. Pairs point into the tables, so the tables are handed off for release only after the
 * records and the permission sentence exist. A separate step, run before the comparison, lets a
 * filter drop members together with the warnings about them.
 */
#include "engines/archive/entries.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_set>

#include "engines/folder/listing.hpp"
#include "engines/folder/moves/mark_moves.hpp"
#include "formats/warnings/classify.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/threads/late_release.hpp"

namespace quorvel::comparison::archive {

namespace {

using domain::EntryKind;
using domain::FolderDifferenceType;
using domain::FolderEntryDifference;

// Permission differences lead to a warning sentence and never to a verdict, which this closing
// phrase tells the reader.
constexpr std::string_view permissions_note = "archive permissions are not compared";

EntryKind kind_of(const std::string& kind) {
  if (kind == kind_file) return EntryKind::File;
  if (kind == kind_directory) return EntryKind::Directory;
  if (kind == kind_symlink) return EntryKind::Symlink;
  // A kind that matches none of the known names is kept as Other, not refused.
  return EntryKind::Other;
}

// Warnings of both sides: a plain warning of the right that the left has too is listed once.
std::vector<std::pair<warnings::Source, warnings::SourceWarning>> both_warnings(std::vector<warnings::SourceWarning> left,
                                                                              std::vector<warnings::SourceWarning> right) {
  using Kind = warnings::SourceWarning::Kind;
  // Filled with copies before the left warnings are moved out below. Warnings of other kinds stay
  // on both sides, even with equal text.
  std::unordered_set<std::string> plain_left;
  for (const auto& warning : left)
    if (warning.kind == Kind::Plain) plain_left.insert(warning.message);
  std::vector<std::pair<warnings::Source, warnings::SourceWarning>> out;
  out.reserve(left.size() + right.size());
  for (auto& warning : left) out.emplace_back(warnings::Source::Left, std::move(warning));
  for (auto& warning : right)
    if (warning.kind != Kind::Plain || !plain_left.contains(warning.message))
      out.emplace_back(warnings::Source::Right, std::move(warning));
  return out;
}

// Gives the usual notation for mode bits, so 493 prints as 755.
std::string octal(std::uint32_t bits) { return fmt::format("{:o}", bits); }

// Names the first differing path with both its modes and merely counts the rest.
std::optional<std::string> permission_sentence(const EntryTable& left, const EntryTable& right) {
  std::size_t count = 0;
  std::string first;
  std::uint32_t first_left = 0;
  std::uint32_t first_right = 0;
  // Both tables are in the same order, so one walk through `right` finds each path's peer.
  auto other = right.begin();
  for (const auto& [path, entry] : left) {
    // Skipping without moving `other` is harmless: the next path that has permissions catches up.
    // The walk needs both tables sorted the way `compare` orders strings.
    if (!entry.permissions) continue;
    // When `other` is already at the end the loop never sets `order`, so the end test below has to
    // come first.
    int order = -1;
    while (other != right.end() && (order = other->first.compare(path)) < 0) ++other;
    if (other == right.end() || order != 0 || !other->second.permissions || *other->second.permissions == *entry.permissions)
      continue;
    if (count++ == 0) {
      first = path;
      first_left = *entry.permissions;
      first_right = *other->second.permissions;
    }
  }
  if (count == 0) return std::nullopt;
  if (count == 1)
    return fmt::format("The permissions of {} differ, {} and {}; {}", first, octal(first_left), octal(first_right), permissions_note);
  if (count == 2)
    return fmt::format("The permissions of {} and 1 more entry differ, as {} and {}; {}", first, octal(first_left),
                       octal(first_right), permissions_note);
  // The named entry is not counted again: four differing members read as one path "and 3 more
  // entries".
  return fmt::format("The permissions of {} and {} more entries differ, as {} and {}; {}", first, count - 1, octal(first_left),
                     octal(first_right), permissions_note);
}

// Translates a compared path back to the member's own path in its archive; a path missing from the
// map was never changed.
std::string side_path(const std::string& path, const std::optional<UnwrappedPaths>& paths) {
  if (paths)
    if (auto found = paths->find(path); found != paths->end()) return found->second;
  return path;
}

void fill_side(FolderEntryDifference& record, const ArchiveEntry& entry, const std::string& path, bool left) {
  (left ? record.left_relative_path : record.right_relative_path) = path;
  (left ? record.left_entry_type : record.right_entry_type) = kind_of(entry.kind);
  (left ? record.left_size : record.right_size) = entry.size;
  (left ? record.left_hash : record.right_hash) = entry.sha256;
  (left ? record.left_target : record.right_target) = entry.target;
}

// The order of the tests decides. An encrypted member is Unverified before kind or hash is looked
// at, and a file against a folder is a type conflict before their hashes could call it changed.
// Size is not consulted.
std::pair<FolderDifferenceType, std::string_view> verdict(const ArchiveEntry* left, const ArchiveEntry* right) {
  if (!left) return {FolderDifferenceType::Added, added_description};
  if (!right) return {FolderDifferenceType::Removed, removed_description};
  if (left->encrypted || right->encrypted) return {FolderDifferenceType::Unverified, unverified_description};
  if (left->kind != right->kind) return {FolderDifferenceType::TypeConflict, type_changed_description};
  if (left->sha256 != right->sha256 || left->target != right->target) return {FolderDifferenceType::Changed, changed_description};
  return {FolderDifferenceType::Identical, identical_description};
}

}  // namespace

std::expected<domain::FolderComparisonResult, errors::AppError> compare_entries(
    ScanResult left, ScanResult right, const std::optional<UnwrappedPaths>& left_paths,
    const std::optional<UnwrappedPaths>& right_paths, const CancelCheck& cancelled, std::size_t identical_listed) {
  // Moves just the warnings out of the two scans; their entries are still needed below.
  const auto tagged = both_warnings(std::move(left.warnings), std::move(right.warnings));
  const std::vector<warnings::ClassifiedWarning> classified = warnings::classify(tagged);

  // Verdicts first, so the records are built once into a list of their exact final size: growing
  // lists of these large records, and joining two of them, cost more than all the tables.
  struct Paired {
    // The path and both pointers refer to the tables' own nodes, so the tables must stay untouched
    // while pairs are in use. A null pointer means the member is missing on that side.
    std::string_view path;
    const ArchiveEntry* left;
    const ArchiveEntry* right;
    FolderDifferenceType type;
    std::string_view description;
  };
  std::vector<Paired> paired;
  paired.reserve(left.entries.size() + right.entries.size());
  // Both tables are in the same order, so one walk through them pairs every path.
  for (auto l = left.entries.begin(), r = right.entries.begin(); l != left.entries.end() || r != right.entries.end();) {
    // A side that has run out lets the other one go on. With `a`, `c` on the left and `b`, `c` on
    // the right, the walk yields `a` left only, `b` right only, then `c` with both.
    const int order = l == left.entries.end() ? 1 : r == right.entries.end() ? -1 : l->first.compare(r->first);
    const bool take_left = order <= 0;
    const bool take_right = order >= 0;
    // The path is read before the iterators move on in the next two lines.
    const std::string_view path = take_left ? std::string_view(l->first) : std::string_view(r->first);
    const ArchiveEntry* left_entry = take_left ? &(l++)->second : nullptr;
    const ArchiveEntry* right_entry = take_right ? &(r++)->second : nullptr;
    paired.push_back(Paired{path, left_entry, right_entry, {}, {}});
  }
  const auto before = [](const Paired& a, const Paired& b) {
    const auto order = folder::natural_path_order(a.path, b.path);
    // Paths that tie in natural order fall back to plain string order, so the sorted list does not
    // depend on the order before sorting.
    return order != 0 ? order < 0 : a.path < b.path;
  };
  // Names are often in natural order already; checking costs far less than sorting.
  if (!std::is_sorted(paired.begin(), paired.end(), before)) std::sort(paired.begin(), paired.end(), before);
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t changed = 0;
  std::uint64_t unverified = 0;
  std::uint64_t identical = 0;
  for (Paired& item : paired) {
    // A cancel is looked for before each verdict; once this loop is through, the result is
    // finished without asking again.
    if (cancelled()) return std::unexpected(errors::cancelled_error());
    const auto [type, description] = verdict(item.left, item.right);
    switch (type) {
      case FolderDifferenceType::Added: ++added; break;
      case FolderDifferenceType::Removed: ++removed; break;
      case FolderDifferenceType::TypeConflict:
      // A type conflict has its own verdict on the record but adds to the changed count.
      case FolderDifferenceType::Changed: ++changed; break;
      case FolderDifferenceType::Unverified: ++unverified; break;
      case FolderDifferenceType::Identical: ++identical; break;
      default: break;
    }
    item.type = type;
    item.description = description;
  }
  const auto record_of = [&](const Paired& item) {
    FolderEntryDifference record;
    record.relative_path = std::string(item.path);
    record.difference_type = item.type;
    record.description = std::string(item.description);
    // The type shown is the right side's, or the left's for a removed member.
    record.entry_type = kind_of(item.right ? item.right->kind : item.left->kind);
    if (item.left) fill_side(record, *item.left, side_path(record.relative_path, left_paths), true);
    if (item.right) fill_side(record, *item.right, side_path(record.relative_path, right_paths), false);
    return record;
  };
  const std::uint64_t differing = paired.size() - identical;
  std::vector<FolderEntryDifference> records;
  // The size is known exactly here: every differing pair plus as many identical ones as the limit
  // allows.
  records.reserve(differing + std::min<std::uint64_t>(identical, identical_listed));
  for (const Paired& item : paired)
    if (item.type != FolderDifferenceType::Identical) records.push_back(record_of(item));

  // The digests are the recorded ones, so the pairing cannot fail.
  (void)folder_moves::mark_moves(records, folder_moves::archive_digest_source(records));
  std::uint64_t moved = 0;
  // A move shows up as a removed and an added record, so counting marked removed ones counts each
  // move once.
  for (const FolderEntryDifference& record : records)
    if (record.difference_type == FolderDifferenceType::Removed && record.move_peer_path) ++moved;
  for (const Paired& item : paired) {
    // Subtracting the differing records leaves the identical ones listed so far; a limit of 0
    // stops at once.
    if (records.size() - differing >= identical_listed) break;
    if (item.type == FolderDifferenceType::Identical) records.push_back(record_of(item));
  }
  // Swapping with an empty list frees the memory now and drops the pointers before the tables are
  // given away.
  std::vector<Paired>().swap(paired);

  domain::FolderComparisonResult result;
  domain::ComparisonSummary& summary = result.summary;
  summary.moved = moved;
  // A move leaves both counts: 3 added and 2 removed with 1 move become 2 added, 1 removed and 1
  // moved.
  summary.added = added - moved;
  summary.removed = removed - moved;
  summary.changed = changed;
  summary.warnings = unverified + classified.size();
  summary.unverified_warnings =
      unverified + static_cast<std::uint64_t>(std::count_if(classified.begin(), classified.end(), [](const auto& w) { return w.material; }));
  // Material warnings are a subset of all warnings, so 1 unverified member and 3 warnings, 1 of
  // them material, give 4 warnings and 2 unverified, and add 2 to the total.
  summary.total = summary.added + summary.removed + summary.changed + summary.moved +
                  std::min(summary.warnings, summary.unverified_warnings);
  for (const auto& warning : classified) result.warnings.push_back(warning.message);
  // Must run before the tables are moved away below. The sentence is added after the counts are
  // set, so it does not raise the summary.
  if (auto sentence = permission_sentence(left.entries, right.entries)) result.warnings.push_back(std::move(*sentence));

  // Giving back two tables of a node a member costs as much as comparing them.
  threads::release_elsewhere(std::make_shared<std::pair<EntryTable, EntryTable>>(std::move(left.entries), std::move(right.entries)));

  result.identical = identical;
  result.differences = std::move(records);
  // Counts every pair, including identical members that the limit kept out of the list.
  result.matched = differing + identical;
  // Two empty archives match nothing, and the page size still stays at 1 or more.
  result.page_size = std::max<std::uint64_t>(result.matched, 1);
  result.offset = 0;
  return result;
}

void retain_members(EntryTable& entries, std::vector<warnings::SourceWarning>& warnings, const std::filesystem::path& archive,
                    std::optional<std::string_view> password, const MemberFilter& filter) {
  std::vector<std::pair<std::string, bool>> listed;
  listed.reserve(entries.size());
  for (const auto& [path, entry] : entries) listed.emplace_back(path, entry.kind == kind_directory);
  // The answers belong to `listed` by position, so both must keep the same order.
  const std::vector<bool> keep = filter(archive, password, listed);
  std::unordered_set<std::string> left_out;
  // If the filter returns fewer answers than members, those without an answer are kept.
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (i < keep.size() && !keep[i]) left_out.insert(listed[i].first);
  if (left_out.empty()) return;
  std::erase_if(entries, [&](const auto& item) { return left_out.contains(item.first); });
  std::erase_if(warnings, [&](const warnings::SourceWarning& warning) {
    auto key = warning.pairing_key();
    if (!key) return false;
    // The member path is the part of the key before the first NUL, or the whole key if it has
    // none. Warnings without a key are kept.
    return left_out.contains(std::string(key->substr(0, key->find('\0'))));
  });
}

}  // namespace quorvel::comparison::archive
