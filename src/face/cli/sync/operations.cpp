/*
 * Turns compared folder entries into the operations of a one-way synchronization and checks that
 * plan against the disk. one_way picks the entries, operations gives them actions and folds the
 * two halves of a move into one, and name_taken_on_disk then looks for blocking files and clashing
 * spellings, treating places the plan itself empties as free. The selected entries are pointers
 * into the caller's vector, which must stay alive and unchanged while they are in use. The
 * remaining functions answer smaller questions about conflicts, moves and dates.
 */
#include "face/cli/sync/operations.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "detection/sources/name_folding.hpp"
#include "engines/folder/scan_both.hpp"
#include "engines/folder/sync/disk.hpp"
#include "face/cli/sync/outcome.hpp"
#include "face/cli/terminal/sanitize.hpp"

namespace quorvel::cli::sync {

namespace {

using domain::EntryKind;
using domain::FolderDifferenceType;
using comparison::folder::ancestor_paths;

constexpr const char* BLOCKING_FILE =
    "{} cannot be made, as {} on the {}: is a file, not a folder; rename or remove that file first";
constexpr const char* MOVE_CLASH =
    "{} differs only by letter case or Unicode form from an existing entry, so the move to it cannot be made; rename "
    "or remove that entry first";
// The part from "select both entries" on has to match APP_ADVICE in outcome.cpp character for
// character, or command_line_words no longer finds it to replace.
constexpr const char* CREATE_CLASH =
    "{} differs only by letter case or Unicode form from an existing entry, which this synchronization keeps; select "
    "both entries and choose Mirror destination, or turn off Case-sensitive paths in Folder options";
// Modification times in nanoseconds can be wider than 64 bits apart.
__extension__ typedef __int128 WideNanoseconds;
constexpr WideNanoseconds ONE_SECOND = 1'000'000'000;

// Any other text counts as right to left; nothing here rejects an unknown direction.
bool left_to_right(std::string_view direction) { return direction == LEFT_TO_RIGHT; }

// Removed means present only on the left and Added present only on the right, whatever the
// direction, so which of them is the source's own depends on the direction.
FolderDifferenceType source_only(std::string_view direction) {
  return left_to_right(direction) ? FolderDifferenceType::Removed : FolderDifferenceType::Added;
}

FolderDifferenceType destination_only(std::string_view direction) {
  return left_to_right(direction) ? FolderDifferenceType::Added : FolderDifferenceType::Removed;
}

// Identical and unverified entries fall to the default, and a difference inside an archive is
// never acted on.
bool synchronizable(const domain::FolderEntryDifference& entry) {
  switch (entry.difference_type) {
    case FolderDifferenceType::TypeConflict:
    case FolderDifferenceType::Removed:
    case FolderDifferenceType::Changed:
    case FolderDifferenceType::Added:
      return !entry.archive_path.has_value();
    default:
      return false;
  }
}

// Looks at the folders above the path, not at the path itself, so an entry does not cover itself.
bool has_covering_folder(const std::string& path, const std::unordered_set<std::string_view>& paths) {
  for (const std::string& ancestor : ancestor_paths(path))
    if (paths.contains(ancestor)) return true;
  return false;
}

// Reads an optionally signed whole number. Empty text, a lone sign, any other character and a
// value too wide for 128 bits all give nullopt, which newer_side treats as an unknown date.
std::optional<WideNanoseconds> decimal(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::string_view digits = *text;
  const bool negative = digits.front() == '-';
  if (negative || digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  WideNanoseconds value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // The digits are gathered as a positive number and negated at the end, so the negation cannot
    // overflow.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) return std::nullopt;
  }
  return negative ? -value : value;
}

// A path's parts before and after the last " -> ".
std::pair<std::string, std::string> move_halves(const std::string& path) {
  const std::size_t at = path.rfind(MOVE_JOIN);
  // Without the join the whole path serves as both halves.
  if (at == std::string::npos) return {path, path};
  return {path.substr(0, at), path.substr(at + MOVE_JOIN.size())};
}

// stat follows symbolic links, so a link to a folder counts as a folder. Whatever exists and is
// not a folder counts as a file; a path that cannot be read gives false.
bool is_file(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

std::string folded(std::string_view path) { return sources::name_as_disk_holds_it(path); }

// The folder's names grouped by their folded form, listed once per check.
class FoldedListings {
 public:
  const std::multimap<std::string, std::string>& of(const std::filesystem::path& folder) {
    auto [at, added] = listings_.try_emplace(folder.native());
    if (added) {
      auto names = comparison::folder::real_disk().names_in(folder);
      // A folder that cannot be listed keeps an empty entry: it is not tried again, and no
      // spelling clash is found in it.
      if (names)
        for (std::string& name : *names) at->second.emplace(folded(name), std::move(name));
    }
    // The reference stays good when more folders are added, as unordered_map does not move its
    // elements.
    return at->second;
  }

 private:
  std::unordered_map<std::string, std::multimap<std::string, std::string>> listings_;
};

}  // namespace

// Falls back to the entry's common kind when the source side has none of its own.
std::optional<EntryKind> source_kind(std::string_view direction, const domain::FolderEntryDifference& entry) {
  const auto& own = left_to_right(direction) ? entry.left_entry_type : entry.right_entry_type;
  return own ? own : entry.entry_type;
}

Entries one_way(const std::vector<domain::FolderEntryDifference>& entries, std::string_view direction, bool mirror) {
  std::unordered_map<std::string_view, const domain::FolderEntryDifference*> by_path;
  for (const domain::FolderEntryDifference& entry : entries) by_path[entry.relative_path] = &entry;
  // Both halves must name each other. Left to right, a.txt only on the right with peer b.txt is
  // the old place if b.txt names a.txt back; a one-sided link leaves it an ordinary extra entry.
  const auto old_place_of_move = [&](const domain::FolderEntryDifference& entry) {
    if (!entry.move_peer_path) return false;
    const auto peer = by_path.find(*entry.move_peer_path);
    return peer != by_path.end() && peer->second->move_peer_path == entry.relative_path;
  };
  Entries selected;
  for (const domain::FolderEntryDifference& entry : entries) {
    if (!synchronizable(entry)) continue;
    // Without mirror, the destination's own entries stay out so that they are not deleted, but the
    // old place of a move must come along, or operations could not pair the move.
    if (mirror || entry.difference_type != destination_only(direction) || old_place_of_move(entry))
      selected.push_back(&entry);
  }
  return selected;
}

std::vector<Operation> operations(std::string_view direction, const Entries& entries) {
  const std::string side = left_to_right(direction) ? "right" : "left";
  std::unordered_set<std::string_view> paths;
  for (const domain::FolderEntryDifference* entry : entries) paths.insert(entry->relative_path);
  // Keeps a move that is listed twice from being planned twice.
  std::unordered_set<std::string> moved_to;
  std::vector<Operation> planned;
  for (const domain::FolderEntryDifference* entry : entries) {
    const bool peer_selected = entry->move_peer_path && paths.contains(*entry->move_peer_path);
    // An operation on a folder takes its contents along, so covered entries are skipped. The
    // exception is a move whose other end lies outside every selected folder: with "new" selected,
    // new/a.txt moved from old.txt still needs its own move.
    if (has_covering_folder(entry->relative_path, paths) &&
        !(peer_selected && !has_covering_folder(*entry->move_peer_path, paths)))
      continue;
    // Only the half on the source side, the new place, yields the move; the other half is dropped,
    // as the move already empties it. If the peer is not selected, the entry is created or deleted
    // below like any other.
    if (peer_selected) {
      if (entry->difference_type == source_only(direction) && moved_to.insert(entry->relative_path).second)
        planned.push_back({"move", side, *entry->move_peer_path + std::string(MOVE_JOIN) + entry->relative_path});
      continue;
    }
    std::string action;
    if (entry->difference_type == FolderDifferenceType::TypeConflict) action = "replace";
    else if (entry->difference_type == FolderDifferenceType::Changed) action = "update";
    else if (entry->difference_type == source_only(direction)) action = "create";
    else action = "delete";
    planned.push_back({std::move(action), side, entry->relative_path});
  }
  return planned;
}

std::optional<std::string> name_taken_on_disk(const std::vector<Operation>& operations,
                                              const std::filesystem::path& left, const std::filesystem::path& right,
                                              bool two_way) {
  using Place = std::pair<std::string, std::string>;
  // A move may land beside a differing spelling only if a move takes that entry away, while a
  // create may also rely on a delete. Places carry the side, since the same path can be free on
  // one side and taken on the other.
  std::set<Place> move_sources;
  std::set<Place> vacated;
  for (const Operation& op : operations) {
    if (op.action == "move") {
      Place place{op.side, folded(move_halves(op.path).first)};
      move_sources.insert(place);
      vacated.insert(std::move(place));
    } else if (op.action == "delete") {
      vacated.insert({op.side, folded(op.path)});
    }
  }
  FoldedListings listings;
  for (const Operation& op : operations) {
    const bool move = op.action == "move";
    if (!move && op.action != "create") continue;
    const std::string target = move ? move_halves(op.path).second : op.path;
    const std::filesystem::path& folder = op.side == "right" ? right : left;
    for (const std::string& ancestor : ancestor_paths(target)) {
      // The file is no obstacle if the plan deletes it or moves it away.
      if (is_file(folder / ancestor) && !vacated.contains({op.side, folded(ancestor)}))
        return fmt::format(BLOCKING_FILE, terminal::sanitize_terminal(target), terminal::sanitize_terminal(ancestor),
                           op.side);
    }
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string relative_parent = slash == std::string::npos ? std::string() : target.substr(0, slash);
    const std::filesystem::path full = folder / target;
    const std::string folded_name = folded(name);
    const auto& listing = listings.of(full.parent_path());
    const auto [first, last] = listing.equal_range(folded_name);
    for (auto at = first; at != last; ++at) {
      // An entry with exactly this spelling is not a clash; only differing spellings are looked
      // for.
      if (at->second == name) continue;
      const std::string existing = relative_parent.empty() ? at->second : relative_parent + "/" + at->second;
      const Place place{op.side, folded(existing)};
      // Creating Readme.md beside README.md passes if the plan deletes README.md, but moving x.md
      // to readme.md does not.
      if ((move ? move_sources : vacated).contains(place)) continue;
      if (move) return fmt::format(MOVE_CLASH, terminal::sanitize_terminal(target));
      return command_line_words(fmt::format(CREATE_CLASH, terminal::sanitize_terminal(target)), two_way);
    }
  }
  return std::nullopt;
}

std::unordered_set<std::string> type_conflict_paths(const std::vector<domain::FolderEntryDifference>& entries) {
  std::unordered_set<std::string> paths;
  for (const domain::FolderEntryDifference& entry : entries)
    if (entry.difference_type == FolderDifferenceType::TypeConflict) paths.insert(entry.relative_path);
  return paths;
}

// Collects every folder above either end of a move: a moved a/b/c.txt gives "a" and "a/b".
std::unordered_set<std::string> moved_entry_folders(const std::vector<domain::FolderEntryDifference>& entries) {
  std::unordered_set<std::string> folders;
  for (const domain::FolderEntryDifference& entry : entries)
    if (entry.move_peer_path)
      for (std::string& ancestor : ancestor_paths(entry.relative_path)) folders.insert(std::move(ancestor));
  return folders;
}

std::optional<std::string> newer_side(std::optional<std::string> earlier, const domain::FolderEntryDifference& entry) {
  if (earlier) return earlier;
  const auto left = decimal(entry.left_modified);
  const auto right = decimal(entry.right_modified);
  if (!left || !right) return std::nullopt;
  WideNanoseconds difference = 0;
  // The subtraction can overflow only when the dates have opposite signs and lie very far apart,
  // so a plain comparison then decides.
  if (__builtin_sub_overflow(*left, *right, &difference)) return *left > *right ? "left" : "right";
  // Anything under a full second counts as the same time: 1999999999 against 1000000000 is
  // undecided, 2000000000 against 1000000000 is "left".
  if (difference >= ONE_SECOND) return "left";
  if (difference <= -ONE_SECOND) return "right";
  return std::nullopt;
}

}  // namespace quorvel::cli::sync
