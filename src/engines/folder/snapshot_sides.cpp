/*
 * Lets a saved snapshot stand in for a live folder on either side of a comparison. read_sides
 * loads the sides that name a snapshot, merge_recorded_options then folds their recorded options
 * into the comparison's own and fills the include sets in SnapshotSides, and scan_snapshot turns
 * recorded entries into a keyed entry map like that of a folder scan. The merge has to come before
 * the scan, because the scan filters by the include sets it is handed. Loaded snapshots are held
 * through shared pointers to const, so passing a side on copies a pointer and not the entries.
 */
#include "engines/folder/snapshot_sides.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "engines/folder/scan_both.hpp"
#include "formats/snapshot/reading.hpp"
#include "detection/recognition/snapshot_name.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/errors/lossy_text.hpp"
#include "base/file_io/path_components.hpp"
#include "base/value/group_digits.hpp"

namespace quorvel::comparison::folder::snapshot {

namespace {

constexpr auto SIDE_SNAPSHOT = "The {} snapshot: {}";
constexpr std::string_view UNREAD_WHEN_TAKEN =
    "The file could not be read when the snapshot was taken, so its content was not compared";
constexpr auto OVER_HASH_LIMIT = "The snapshot records no hash for files over {} bytes, so this file's content was not compared";
constexpr std::string_view NO_HASH = "The snapshot records no hash for this file, so its content was not compared";
constexpr auto AMBIGUOUS =
    "{} contains paths that differ only by letter case or Unicode form; the comparison is ambiguous near {}";

// A path without a slash is its own name. The result is a view into the argument, so the string
// behind it must outlive the result.
std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// What entries with neither a note nor an archive share.
const std::shared_ptr<const Recorded>& nothing_recorded() {
  // Built on the first call and then shared, so plain entries cost no allocation of their own and
  // still have a non-null record to read.
  static const auto shared = std::make_shared<const Recorded>();
  return shared;
}

// The order of the checks decides the note: "unreadable" wins even when a limit is known, any
// other recorded reason needs the limit to name it, and what is left falls to the general note if
// it is a file without a digest. With a limit of 1048576 the second note reads "over 1,048,576
// bytes".
std::optional<std::string> unhashed_note(const SnapshotEntry& recorded, std::optional<std::uint64_t> hash_limit) {
  if (recorded.unhashed == "unreadable") return std::string(UNREAD_WHEN_TAKEN);
  if (recorded.unhashed && hash_limit) return fmt::format(OVER_HASH_LIMIT, value::group_digits(*hash_limit));
  if (recorded.type == "file" && !recorded.sha256) return std::string(NO_HASH);
  return std::nullopt;
}

// stat follows links, so a link to a regular file counts. A failing stat gives false, which makes
// read_side treat a missing path as no snapshot instead of an error.
bool regular_file(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::expected<SharedSnapshot, errors::AppError> read_side(const std::filesystem::path& path, std::string_view side) {
  // A null pointer inside a successful result means "this side is not a snapshot"; callers have to
  // test both the result and the pointer.
  if (!detection::is_snapshot_name(path) || !regular_file(path)) return SharedSnapshot();
  auto file = read(path);
  if (file) return std::make_shared<const FolderSnapshotFile>(std::move(*file));
  errors::AppError& error = file.error();
  // This kind has its text wrapped in the side's prefix; the others go to for_source, which is
  // given the path and the side.
  if (error.kind() == errors::AppError::Kind::NativeTaskFailed)
    return std::unexpected(errors::AppError::native(fmt::format(SIDE_SNAPSHOT, side, error.text())));
  return std::unexpected(errors::AppError::for_source(std::move(error), path.native(), side));
}

std::expected<SnapshotSides, errors::AppError> read_sides(const std::filesystem::path& left,
                                                          const std::filesystem::path& right) {
  SnapshotSides sides;
  auto left_side = read_side(left, "left");
  if (!left_side) return std::unexpected(std::move(left_side.error()));
  auto right_side = read_side(right, "right");
  if (!right_side) return std::unexpected(std::move(right_side.error()));
  sides.left = std::move(*left_side);
  sides.right = std::move(*right_side);
  return sides;
}

std::expected<FolderCompareOptions, errors::AppError> merge_recorded_options(const FolderCompareOptions& options,
                                                                             SnapshotSides& sides) {
  FolderCompareOptions merged = options;
  for (const SharedSnapshot& side : {sides.left, sides.right}) {
    if (!side) continue;
    const SnapshotOptions& recorded = side->options;
    // Recursion and hidden entries can only be narrowed here: one snapshot taken without them
    // switches them off for both sides, since it has nothing recorded to compare against.
    merged.recursive = merged.recursive && recorded.recursive;
    merged.include_hidden = merged.include_hidden && recorded.include_hidden;
    // Overwritten, not combined: with two snapshots the right one decides, because it comes last
    // in the loop, and the caller's value survives only when neither side is a snapshot.
    merged.follow_symbolic_links = recorded.follow_symbolic_links;
    merged.respect_gitignore = merged.respect_gitignore || recorded.respect_gitignore;
    // New patterns are appended in recorded order and repeats dropped: {".git"} merged with
    // {".git", "build"} and then {"build", "dist"} gives {".git", "build", "dist"}.
    for (const std::string& pattern : recorded.ignore_patterns)
      if (std::find(merged.ignore_patterns.begin(), merged.ignore_patterns.end(), pattern) == merged.ignore_patterns.end())
        merged.ignore_patterns.push_back(pattern);
  }
  // Emptied first so that a second merge on the same sides does not add the sets twice.
  sides.includes.clear();
  for (const SharedSnapshot& side : {sides.left, sides.right}) {
    if (!side || side->options.include_patterns.empty()) continue;
    // Letter case follows the comparison's setting, not the recorded one. Each snapshot keeps its
    // own set, because an entry must pass both; joining the patterns would let it pass by either.
    auto set = build_globs(side->options.include_patterns, !merged.case_sensitive);
    if (!set) return std::unexpected(std::move(set.error()));
    if (!set->empty()) sides.includes.push_back(std::move(*set));
  }
  return merged;
}

SnapshotOptions snapshot_options(const FolderCompareOptions& options) {
  // Filled by position, so the order must follow the field order of SnapshotOptions; two swapped
  // flags would still compile.
  return SnapshotOptions{options.recursive,
                         options.include_hidden,
                         options.follow_symbolic_links,
                         options.respect_gitignore,
                         options.case_sensitive,
                         options.compare_archive_contents,
                         options.apply_patterns_inside_archives,
                         options.ignore_patterns,
                         options.include_patterns};
}

bool included(const std::vector<GlobSet>& sets, std::string_view path, std::string_view type) {
  if (type == "directory" || sets.empty()) return true;
  // Matching uses the composed form, so a name stored with separate accents still meets a pattern
  // typed with composed letters. The file name is tried only when there is a folder part, as it
  // would otherwise be the same string again.
  const std::string composed = composed_path(path);
  const bool has_folder = composed.find('/') != std::string::npos;
  return std::all_of(sets.begin(), sets.end(), [&](const GlobSet& set) {
    return set.matches(composed) || (has_folder && set.matches(file_name(composed)));
  });
}

Entry snapshot_entry(const SnapshotEntry& recorded, const std::filesystem::path& snapshot_path,
                     std::optional<std::uint64_t> hash_limit) {
  Entry entry;
  entry.size = recorded.size;
  entry.relative_path = recorded.path;
  // A recorded entry has no file of its own on disk, so its path is that of the snapshot;
  // relative_path is what tells entries apart.
  entry.path = snapshot_path.native();
  // A type spelling that is not recognised becomes Other instead of failing the scan.
  entry.kind = domain::entry_kind_from_spelling(recorded.type).value_or(EntryKind::Other);
  if (recorded.modified) entry.modified = entry_time(*recorded.modified);
  entry.link_target = recorded.target;
  entry.recorded_hash = recorded.sha256;
  if (recorded.mode) entry.permissions = static_cast<std::uint32_t>(*recorded.mode);
  auto note = unhashed_note(recorded, hash_limit);
  if (note || recorded.archive)
    entry.recorded = std::make_shared<const Recorded>(Recorded{std::move(note), recorded.archive});
  else
    entry.recorded = nothing_recorded();
  return entry;
}

std::expected<ScannedSide, errors::AppError> scan_snapshot(const FolderSnapshotFile& snapshot,
                                                           const std::filesystem::path& snapshot_path,
                                                           const ScanContext& context,
                                                           const std::vector<GlobSet>& snapshot_includes,
                                                           std::string_view label) {
  const FolderCompareOptions& options = context.options;
  ScannedSide side;
  WarningList warnings{side.warnings};
  for (const std::string& warning : snapshot.warnings)
    if (!warning.empty()) warnings.add(fmt::format("{} {}", label, errors::lower_first(warning)));
  for (const SnapshotEntry& recorded : snapshot.entries) {
    if (context.cancelled()) return std::unexpected(errors::cancelled_error());
    const std::string normalized = composed_path(recorded.path);
    // Components are tested as well as the whole path, since a folder and its contents are
    // separate entries: ignoring "node_modules" must also drop "node_modules/p.txt".
    const bool ignored = !context.ignore.empty() &&
                         (context.ignore.matches(normalized) ||
                          any_component(normalized, [&](std::string_view c) { return context.ignore.matches(c); }));
    if (ignored) continue;
    if (recorded.type != "directory") {
      const bool by_patterns = context.include.empty() || context.include.matches(normalized) ||
                               context.include.matches(file_name(normalized));
      // With patterns applied inside archives, an archive is kept even if its own name fails the
      // comparison's include patterns, so its members can still be reached. It must still pass the
      // snapshots' include sets below.
      const bool archive_exception = options.apply_patterns_inside_archives && recorded.archive;
      if (!by_patterns && !archive_exception) continue;
      if (!included(snapshot_includes, recorded.path, recorded.type)) continue;
    }
    // A dot at the start of any component hides the entry, so "a/.git/config" goes as well. The
    // empty check is needed because front() on an empty view is undefined.
    if (!options.include_hidden &&
        any_component(recorded.path, [](std::string_view c) { return !c.empty() && c.front() == '.'; }))
      continue;
    if (!options.recursive && recorded.path.find('/') != std::string::npos) continue;
    Entry entry = snapshot_entry(recorded, snapshot_path, snapshot.hash_limit);
    // Without case sensitivity "Read.me" and "read.me" share one key. The later entry then
    // replaces the earlier one, and the warning names the later path.
    auto [slot, inserted] = side.entries.try_emplace(entry_key(recorded.path, options.case_sensitive));
    if (!inserted) warnings.add(fmt::format(AMBIGUOUS, label, recorded.path));
    slot->second = std::move(entry);
    // Counts kept entries, not recorded ones, and checks after the insert: with a limit of 2, two
    // entries pass and a third fails the scan.
    if (side.entries.size() > context.limit) return std::unexpected(too_many_entries(label, context.limit));
  }
  warnings.close(label);
  return side;
}

void leave_out_own_file(const std::filesystem::path& folder_root, const std::filesystem::path& snapshot_path,
                        EntryMap& entries, bool case_sensitive) {
  std::error_code failure;
  // Both paths are resolved through links before they are compared, so a folder reached through a
  // link still contains its snapshot. Any failure leaves the entries as they were.
  const auto root = std::filesystem::canonical(folder_root, failure);
  if (failure) return;
  const auto file = std::filesystem::canonical(snapshot_path, failure);
  if (failure || !file_io::starts_with_components(file, root) || file == root) return;
  const std::string relative = file.lexically_relative(root).native();
  if (relative.empty() || !encodings::is_valid_utf8(relative)) return;
  // case_sensitive must be the value the entries were keyed with, or the key will not be found;
  // erasing an absent key does nothing.
  entries.erase(entry_key(relative, case_sensitive));
}

std::vector<archive::ArchiveMember> recorded_members(const std::optional<SnapshotArchive>& archive) {
  std::vector<archive::ArchiveMember> members;
  if (!archive) return members;
  members.reserve(archive->entries.size());
  for (const SnapshotArchiveEntry& recorded : archive->entries)
    members.push_back(archive::ArchiveMember{recorded.path, recorded.type, recorded.size, recorded.sha256,
                                             recorded.target, recorded.encrypted});
  const auto by_path = [](const archive::ArchiveMember& a, const archive::ArchiveMember& b) { return a.path < b.path; };
  std::stable_sort(members.begin(), members.end(), by_path);
  std::set<std::string> paths;
  for (const archive::ArchiveMember& member : members) paths.insert(member.path);
  // A set, so a folder shared by several members is added once: "a/d.txt" and "a/b/c.txt" imply
  // "a" and "a/b". Folders the archive recorded itself are skipped and keep their recorded facts.
  std::set<std::string> implied;
  for (const std::string& path : paths)
    for (std::string& ancestor : ancestor_paths(path))
      if (!paths.contains(ancestor)) implied.insert(std::move(ancestor));
  for (const std::string& folder : implied)
    members.push_back(archive::ArchiveMember{folder, "directory", std::nullopt, std::nullopt, std::nullopt, false});
  // The implied folders were appended at the end, so the list is sorted again. A folder's path is
  // a prefix of its members' paths and therefore lands before them; members with equal paths keep
  // their recorded order.
  std::stable_sort(members.begin(), members.end(), by_path);
  return members;
}

}  // namespace quorvel::comparison::folder::snapshot
