/*
 * Turns a selection of compared entries into one checked request and hands it to a run. Archive
 * members are set aside first, then the roots are tested, then each remaining entry is compared
 * with what was recorded for it. After that the selection splits in two: renames inside the
 * destination, and a walk of the other items, whose size is weighed against the free space before
 * they are normalized. The first refusal ends the work and is returned as the error. File status
 * and free space are asked through a Disk, so tests can supply their own.
 */
#include "engines/folder/sync/request.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "detection/recognition/archive_format.hpp"
#include "detection/recognition/snapshot_name.hpp"
#include "engines/folder/scan_both.hpp"
#include "engines/folder/sync/expectations.hpp"
#include "engines/folder/sync/paths.hpp"
#include "engines/folder/sync/run.hpp"
#include "engines/folder/sync/sync_items.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::folder {

namespace {

constexpr const char* ONLY_ARCHIVE_MEMBERS =
    "The selected entries are inside archives. Files are never copied into or out of an archive. Open the archive "
    "comparison to extract its entries";
constexpr const char* ARCHIVE_ROOT =
    "Files are never copied into or out of an archive. Open the archive comparison to extract its entries";
constexpr const char* SNAPSHOT_ROOT =
    "The snapshot records its entries\u2019 names, sizes, times, permissions, and hashes, not their content, so nothing "
    "is copied to or from it, and its files cannot be opened";
constexpr const char* NO_ROOTS = "Both folder roots must exist";
constexpr const char* OVERLAPPING_ROOTS = "Folder roots must be distinct and neither folder may be inside the other";
constexpr const char* NOTHING_SELECTED = "Select at least one folder entry to synchronize";
// Takes the count, then "entry" or "entries", then "was" or "were", in that order.
constexpr const char* ARCHIVE_MEMBERS_SKIPPED =
    "{} selected {} inside archives {} skipped: files are never copied into or out of an archive, though a whole "
    "archive is synchronized as a file";
// Takes the size required, the destination and the size free; both sizes arrive as text made by
// megabytes.
constexpr const char* TOO_LITTLE_SPACE =
    "The update copies {} into {}, whose disk has {} free, so nothing was changed. Free some space there, or update "
    "fewer entries";
constexpr double BYTES_PER_MB = 1'048'576.0;
constexpr std::string_view ARCHIVE_STEP = "!/";
constexpr std::string_view SYNC_KIND = "sync";

// A regular file: a pipe or a device given as a root is never opened to look for an archive.
bool is_file(const std::filesystem::path& path, const Disk& disk) {
  auto status = disk.status(path);
  // A failed status counts as no file, so a missing root passes the archive and snapshot tests and
  // is refused later with NO_ROOTS.
  return status && S_ISREG(status->st_mode);
}

bool is_folder(const std::filesystem::path& path, const Disk& disk) {
  auto status = disk.status(path);
  return status && S_ISDIR(status->st_mode);
}

bool is_archive_root(const std::filesystem::path& root, const Disk& disk) {
  return is_file(root, disk) && detection::archive_format(root).has_value();
}

bool is_snapshot_root(const std::filesystem::path& root, const Disk& disk) {
  // The name alone is not enough: a folder named like a snapshot is still accepted as a root.
  return detection::is_snapshot_name(root) && is_file(root, disk);
}

// Whether `inner` is `outer` or lies below it, part by part.
bool starts_with_parts(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // Whole parts are compared, not characters: /data/L2 is not below /data/L, although its text
  // begins with it.
  auto a = inner.begin();
  for (auto b = outer.begin(); b != outer.end(); ++b, ++a) {
    if (b->empty()) continue;
    if (a == inner.end() || *a != *b) return false;
  }
  return true;
}

// Whether the folder, or a folder above it, is the entry `identity` names.
bool holds_identity(const std::filesystem::path& folder, const struct stat& identity, const Disk& disk) {
  // Climbs from the folder to the top of its path, asking the disk at each level. A level whose
  // status fails is passed over and the climb goes on.
  for (std::filesystem::path at = folder;; at = at.parent_path()) {
    // Device and inode together identify an entry; an inode number alone can occur again on
    // another device.
    if (auto status = disk.status(at); status && status->st_dev == identity.st_dev && status->st_ino == identity.st_ino)
      return true;
    // The parent of "/" is "/" itself, so without the second test an absolute path would loop
    // forever.
    if (!at.has_parent_path() || at.parent_path() == at) return false;
  }
}

// The entry's path on one side. The side's own path wins where it is set; otherwise both sides
// share relative_path.
std::string side_path(const domain::FolderSyncExpectation& e, bool left) {
  return (left ? e.left_relative_path : e.right_relative_path).value_or(e.relative_path);
}

// Compares both sides of each entry with the recorded fingerprint, version and hash, and stops at
// the first that no longer matches. The left side is tested first, so it is the one named when
// both have changed.
std::expected<void, errors::AppError> recheck(const std::filesystem::path& left_root,
                                              const std::filesystem::path& right_root,
                                              const std::vector<domain::FolderSyncExpectation>& expectations,
                                              const Disk& disk) {
  // One ExactNames serves all entries and both sides of this check.
  ExactNames names(disk);
  for (const domain::FolderSyncExpectation& e : expectations) {
    if (auto left = validate_expectation_side(left_root, side_path(e, true), e.left_fingerprint, e.left_version,
                                              e.left_hash, "left", names);
        !left)
      return left;
    if (auto right = validate_expectation_side(right_root, side_path(e, false), e.right_fingerprint, e.right_version,
                                               e.right_hash, "right", names);
        !right)
      return right;
  }
  return {};
}

// One decimal of 1,048,576 bytes, for messages only: 2,097,151 bytes already reads "2.0 MB", so
// amounts must be compared in bytes.
std::string megabytes(std::uint64_t bytes) {
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / BYTES_PER_MB);
}

}  // namespace

namespace archives {

bool inside_archive(const std::filesystem::path& root, std::string_view relative, const Disk& disk) {
  // Tries the text before each "!/" in turn. For "docs/a.zip!/b.zip!/c" that is "docs/a.zip" and,
  // if this is no regular file, "docs/a.zip!/b.zip".
  for (std::size_t at = relative.find(ARCHIVE_STEP); at != std::string_view::npos;
       at = relative.find(ARCHIVE_STEP, at + 1)) {
    auto status = disk.status(root / std::string(relative.substr(0, at)));
    // A real folder whose name ends in "!" also produces "!/", so the part before it counts only
    // when the disk has a regular file there.
    if (status && S_ISREG(status->st_mode)) return true;
  }
  return false;
}

}  // namespace archives

std::expected<void, errors::AppError> validate_distinct_roots(const std::filesystem::path& left,
                                                              const std::filesystem::path& right, const Disk& disk) {
  // Canonical paths have their symbolic links resolved, so a link to the other root shows up as
  // that root in the comparison of parts. A root that cannot be resolved ends the check with that
  // error.
  auto roots = canonical_roots(left, right);
  if (!roots) return std::unexpected(std::move(roots.error()));
  const auto& [canonical_left, canonical_right] = *roots;
  const auto refuse = [] { return std::unexpected(invalid_copy(OVERLAPPING_ROOTS)); };
  if (starts_with_parts(canonical_left, canonical_right) || starts_with_parts(canonical_right, canonical_left))
    return refuse();
  // Two different canonical paths can still lead to one folder, for example through a bind mount.
  // So each root is also looked for by identity among the other root and the folders above it.
  if (auto right_status = disk.status(canonical_right); right_status && holds_identity(canonical_left, *right_status, disk))
    return refuse();
  if (auto left_status = disk.status(canonical_left); left_status && holds_identity(canonical_right, *left_status, disk))
    return refuse();
  return {};
}

// Works on paths and fingerprints alone and never asks the disk. A direction other than the two
// exact spellings yields no pairs.
std::vector<MovePair> move_pairs(const std::vector<domain::FolderSyncExpectation>& expectations,
                                 std::string_view direction) {
  std::vector<MovePair> pairs;
  const bool left_to_right = direction == "leftToRight";
  if (!left_to_right && direction != "rightToLeft") return pairs;
  std::unordered_map<std::string_view, const domain::FolderSyncExpectation*> by_path;
  // The keys and pointers refer into expectations, which must stay unchanged while the map is
  // used. If a path occurs twice, the later entry wins.
  for (const domain::FolderSyncExpectation& e : expectations) by_path[e.relative_path] = &e;
  const auto source_fingerprint = [&](const domain::FolderSyncExpectation& e) -> const auto& {
    return left_to_right ? e.left_fingerprint : e.right_fingerprint;
  };
  const auto destination_fingerprint = [&](const domain::FolderSyncExpectation& e) -> const auto& {
    return left_to_right ? e.right_fingerprint : e.left_fingerprint;
  };
  for (const domain::FolderSyncExpectation& e : expectations) {
    // The search starts from the new name, which only the source has. Each pair is therefore found
    // once, not again from its old name.
    if (!source_fingerprint(e) || destination_fingerprint(e)) continue;
    bool covered = false;
    // An entry below another selected path is left to that selection and forms no move of its own.
    for (const std::string& ancestor : ancestor_paths(e.relative_path)) covered = covered || by_path.contains(ancestor);
    if (covered || !e.move_peer_path) continue;
    const auto peer = by_path.find(*e.move_peer_path);
    if (peer == by_path.end()) continue;
    const domain::FolderSyncExpectation& p = *peer->second;
    // The peer must be the mirror image: present only at the destination and naming this entry in
    // return. The two fingerprints are not compared with each other.
    if (!destination_fingerprint(p) || source_fingerprint(p) || p.move_peer_path != e.relative_path) continue;
    // The old name is read from the destination side and the new one from the source side. Left to
    // right, with b.txt only on the left and a.txt only on the right, this gives a.txt to b.txt.
    pairs.push_back({side_path(p, !left_to_right), side_path(e, left_to_right)});
  }
  return pairs;
}

std::string free_space_refusal(std::uint64_t required, const std::filesystem::path& destination,
                               std::uint64_t available) {
  return fmt::format(TOO_LITTLE_SPACE, megabytes(required), path_string(destination), megabytes(available));
}

std::expected<domain::FolderSyncResult, errors::AppError> synchronize_entries_checked_with_options(
    const std::filesystem::path& left_root, const std::filesystem::path& right_root,
    std::vector<domain::FolderSyncExpectation> expectations, std::string direction, CopySettings copy_settings,
    const Disk& disk) {
  return synchronize_entries_checked(left_root, right_root, std::move(expectations), std::move(direction),
                                     std::move(copy_settings), disk, run_mutation);
}

std::expected<domain::FolderSyncResult, errors::AppError> synchronize_entries_checked(
    const std::filesystem::path& left_root, const std::filesystem::path& right_root,
    std::vector<domain::FolderSyncExpectation> expectations, std::string direction, CopySettings copy_settings,
    const Disk& disk, const RunMutation& run) {
  std::vector<domain::FolderSyncExpectation> rest;
  std::size_t archive_members = 0;
  // Both roots are asked, as the archive may exist on one side only. An entry is moved into rest
  // only after its path has been read.
  for (domain::FolderSyncExpectation& e : expectations) {
    if (archives::inside_archive(left_root, e.relative_path, disk) ||
        archives::inside_archive(right_root, e.relative_path, disk)) {
      ++archive_members;
    } else {
      rest.push_back(std::move(e));
    }
  }
  // Comes before the root tests, so a selection of nothing but archive members gets this message
  // even when a root is missing.
  if (archive_members > 0 && rest.empty()) return std::unexpected(invalid_copy(ONLY_ARCHIVE_MEMBERS));
  std::optional<std::string> archive_note;
  if (archive_members > 0) {
    const bool one = archive_members == 1;
    archive_note = fmt::format(ARCHIVE_MEMBERS_SKIPPED, archive_members, one ? "entry" : "entries", one ? "was" : "were");
  }
  if (is_archive_root(left_root, disk) || is_archive_root(right_root, disk))
    return std::unexpected(invalid_copy(ARCHIVE_ROOT));
  if (is_snapshot_root(left_root, disk) || is_snapshot_root(right_root, disk))
    return std::unexpected(invalid_copy(SNAPSHOT_ROOT));
  if (!is_folder(left_root, disk) || !is_folder(right_root, disk)) return std::unexpected(invalid_copy(NO_ROOTS));
  if (auto distinct = validate_distinct_roots(left_root, right_root, disk); !distinct)
    return std::unexpected(std::move(distinct.error()));
  // Reached with an empty rest only if the selection was empty from the start; bad roots are
  // reported before this.
  if (rest.empty()) return std::unexpected(invalid_copy(NOTHING_SELECTED));
  if (auto checked = recheck(left_root, right_root, rest, disk); !checked) return std::unexpected(std::move(checked.error()));

  std::vector<MovePair> moves = move_pairs(rest, direction);
  // Both names of each move are collected so that the walk can leave them out; otherwise a rename
  // would also be planned as a copy and a deletion.
  std::unordered_set<std::string> move_paths;
  for (const MovePair& pair : moves) {
    move_paths.insert(pair.from);
    move_paths.insert(pair.to);
  }
  const std::vector<WalkItem> walk = expectation_walk(rest, direction, move_paths);
  // The moves do not pass through the walk, so their paths are validated here on their own.
  for (const MovePair& pair : moves) {
    if (auto from = validated_relative(pair.from); !from) return std::unexpected(std::move(from.error()));
    if (auto to = validated_relative(pair.to); !to) return std::unexpected(std::move(to.error()));
  }
  const bool right_to_left = direction == "rightToLeft";
  const std::filesystem::path& source_root = right_to_left ? right_root : left_root;
  const std::filesystem::path& destination_root = right_to_left ? left_root : right_root;
  if (destination_root.native().find('\0') == std::string::npos) {
    // When the disk cannot tell its free space, the check is skipped and the synchronization goes
    // on.
    if (const auto available = disk.free_bytes(destination_root)) {
      std::uint64_t required = 0;
      // Every item counts, also one inside another selected folder: the check errs on the safe side.
      for (const WalkItem& item : walk) required += bytes_under(source_root / item.source, disk);
      // Exactly enough space passes; only a larger need is refused.
      if (required > *available)
        return std::unexpected(errors::AppError::native(free_space_refusal(required, destination_root, *available)));
    }
  }
  // Normalized only after the space check, which counts the walk as selected. A folder and a file
  // inside it become one item here.
  auto items = normalized_sync_items(walk);
  if (!items) return std::unexpected(std::move(items.error()));

  // The last use of moves, items, settings and direction, which are moved out; the roots are
  // copied.
  MutationRequest request{std::move(moves), std::move(*items), std::move(copy_settings), std::string(SYNC_KIND),
                          left_root, right_root, std::move(direction)};
  auto ran = run(std::move(request));
  if (!ran) return std::unexpected(std::move(ran.error()));
  // The optional journal in the second half of the pair is not passed on to the caller.
  domain::FolderSyncResult result = std::move(ran->first);
  // Added after the run's own notes, so it comes last in the list.
  if (archive_note) result.notes.push_back(std::move(*archive_note));
  return result;
}

}  // namespace quorvel::comparison::folder
