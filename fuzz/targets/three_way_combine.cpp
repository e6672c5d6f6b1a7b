// Three folder comparison listings made from the input, combined: one entry for every path of the
// two base comparisons and for the paths of the left-right comparison below a folder one side
// could not read, each once; conflicts first, then by path in byte order; counts that add up.

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/fuzz_check.hpp"
#include "engines/folder_three_way/comparison.hpp"

namespace {

using quorvel::domain::EntryKind;
using quorvel::domain::FolderComparisonResult;
using quorvel::domain::FolderDifferenceType;
using quorvel::domain::FolderEntryDifference;
using quorvel::domain::UnreadSide;
using quorvel::comparison::folder_three_way::ThreeWayStatus;

// Each entry: list, type, kind, flags, then a path of up to 6 bytes from a small alphabet.
void read_entries(std::string_view input, std::array<FolderComparisonResult, 3>& lists) {
  // The bytes around the slash make byte order differ from folder order: '-' (0x2D) sorts before
  // '/' (0x2F) and '0' (0x30) after it, so "a-" < "a/" < "a0". The byte 0xC3 sorts last, because
  // std::string compares bytes as unsigned.
  static constexpr std::string_view ALPHABET = "ab/-0\xc3";
  while (input.size() >= 5) {
    const auto list = static_cast<std::uint8_t>(input[0]) % 3;
    FolderEntryDifference entry;
    entry.difference_type = static_cast<FolderDifferenceType>(static_cast<std::uint8_t>(input[1]) % 8);
    const auto kind = static_cast<std::uint8_t>(input[2]) % 5;
    // The fifth value, 4, leaves entry_type as a new entry has it.
    if (kind < 4) entry.entry_type = static_cast<EntryKind>(kind);
    const auto flags = static_cast<std::uint8_t>(input[3]);
    // The low four bits switch fields on and the higher bits fill them, so the sizes overlap:
    // flags 0x13 gives left_size 1, right_size 2 and the unread side numbered 0.
    if (flags & 1) entry.left_size = flags >> 4;
    if (flags & 2) entry.right_size = flags >> 3;
    if (flags & 4) entry.move_peer_path = "peer";
    if (flags & 8) entry.archive_path = "z.zip";
    entry.unread_side = static_cast<UnreadSide>((flags >> 5) % 3);
    // The length is 1 to 6, but the path comes out shorter when the input ends early, and empty
    // when nothing follows the five header bytes.
    const std::size_t length = 1 + static_cast<std::uint8_t>(input[4]) % 6;
    input.remove_prefix(5);
    for (std::size_t i = 0; i < length && !input.empty(); ++i) {
      entry.relative_path += ALPHABET[static_cast<std::uint8_t>(input[0]) % ALPHABET.size()];
      input.remove_prefix(1);
    }
    lists[list].differences.push_back(std::move(entry));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::folder_three_way;
  std::string_view input = quorvel::fuzz::as_text(data, size);
  // The byte is only looked at, not removed, so it also picks the first entry's list: 0x80 drops
  // the left-right comparison and, as 128 % 3 is 2, puts that entry in the dropped list.
  const bool without_left_right = !input.empty() && (static_cast<std::uint8_t>(input[0]) & 0x80);
  std::array<FolderComparisonResult, 3> lists;
  read_entries(input, lists);
  const ThreeWayFolderResult result = combine(lists[0], lists[1], without_left_right ? nullptr : &lists[2]);

  // The input may repeat a path within a list or across lists; sets reduce the repeats to the one
  // entry expected in the result.
  std::set<std::string> base_paths;
  for (int list = 0; list < 2; ++list)
    for (const auto& entry : lists[list].differences) base_paths.insert(entry.relative_path);
  std::set<std::string> left_right_paths;
  if (!without_left_right)
    for (const auto& entry : lists[2].differences) left_right_paths.insert(entry.relative_path);
  // The folders some comparison could not read.
  std::vector<std::string> unread;
  // The third list counts only when combine received it.
  for (int list = 0; list < (without_left_right ? 2 : 3); ++list)
    for (const auto& entry : lists[list].differences)
      if (entry.difference_type == FolderDifferenceType::Unverified && entry.entry_type == EntryKind::Directory)
        unread.push_back(entry.relative_path + "/");
  // The slash added to each prefix keeps the match strictly below the folder: "a/" covers "a/b"
  // but neither "a" itself nor "a-".
  const auto below_unread = [&](const std::string& path) {
    return std::any_of(unread.begin(), unread.end(), [&](const std::string& prefix) { return path.starts_with(prefix); });
  };
  std::set<std::string> listed;
  for (const ThreeWayFolderEntry& entry : result.entries) {
    FUZZ_CHECK(listed.insert(entry.relative_path).second);
    FUZZ_CHECK(base_paths.contains(entry.relative_path) || left_right_paths.contains(entry.relative_path));
    // A path only the left-right comparison lists stands below a folder that could not be read.
    if (!base_paths.contains(entry.relative_path)) FUZZ_CHECK(entry.status == ThreeWayStatus::Unverified);
  }
  for (const std::string& path : base_paths) FUZZ_CHECK(listed.contains(path));
  // The equality checks both directions: a path must be listed when it qualifies and must be
  // absent when it does not.
  for (const std::string& path : left_right_paths)
    FUZZ_CHECK(listed.contains(path) == (base_paths.contains(path) || below_unread(path)));

  for (std::size_t i = 1; i < result.entries.size(); ++i) {
    const auto& before = result.entries[i - 1];
    const auto& after = result.entries[i];
    const bool before_conflict = before.status == ThreeWayStatus::Conflict;
    const bool after_conflict = after.status == ThreeWayStatus::Conflict;
    // Checking neighbours is enough: once an entry is no conflict, no later one may be.
    FUZZ_CHECK(before_conflict || !after_conflict);
    // Paths are compared only within a group, since the order starts again after the last
    // conflict.
    if (before_conflict == after_conflict) FUZZ_CHECK(before.relative_path < after.relative_path);
  }

  const ThreeWayFolderSummary& s = result.summary;
  const std::uint64_t changes = s.conflicts + s.changed_left + s.changed_right + s.changed_both + s.added_left +
                                s.added_right + s.added_both + s.removed_left + s.removed_right + s.removed_both +
                                s.unverified;
  FUZZ_CHECK(changes == s.total);
  std::uint64_t counted = 0;
  for (const ThreeWayFolderEntry& entry : result.entries) {
    // Folders that are unchanged or merely contain changes are in neither total nor unchanged.
    // With a conflict, an unchanged file and an unchanged folder, counted is 2, which must equal 1
    // + 1.
    const bool quiet = entry.status == ThreeWayStatus::Unchanged || entry.status == ThreeWayStatus::ContainsChanges;
    if (!(quiet && entry.entry_type == "directory")) ++counted;
  }
  FUZZ_CHECK(counted == s.total + s.unchanged);
  return 0;
}
