/*
 * Checks that entries selected for a synchronization are still as the comparison recorded them,
 * and turns expectations into an ordered list of source and destination paths. The check for one
 * side runs from path to presence, fingerprint, version and digest, and stops at the first
 * mismatch. A mismatch asks for a refresh, while a failed read is returned as its own error with
 * the path attached. Status and names are read through a Disk, which lets tests replace the file
 * system.
 */
#include "engines/folder/sync/expectations.hpp"

#include <fmt/format.h>

#include "engines/folder/comparison/content_reading.hpp"
#include "engines/folder/entry.hpp"
#include "engines/folder/scan_both.hpp"
#include "engines/folder/sync/moved_back.hpp"
#include "engines/folder/sync/paths.hpp"

namespace quorvel::comparison::folder {

namespace {

// This wording serves presence and fingerprint mismatches, the next one version and digest
// mismatches. The placeholders take the side and then the relative path.
constexpr const char* ENTRY_CHANGED = "{} entry {} changed after the comparison; refresh before synchronizing";
constexpr const char* CONTENT_CHANGED = "{} entry {} content changed after the comparison; refresh before synchronizing";

// The wording is a run-time argument, so its placeholders are not checked at compile time. One
// that asks for more than these two values would throw when formatted.
errors::AppError changed(const char* wording, std::string_view side, std::string_view relative) {
  return invalid_copy(fmt::format(fmt::runtime(wording), side, relative));
}

errors::AppError named(errors::IoError error, const std::filesystem::path& full) {
  return errors::AppError::for_source(errors::AppError::io(std::move(error)), full.native(), std::nullopt);
}

// Covers the path itself and anything below a moved folder: with old in the set, old/x.txt matches
// through its ancestor. An unset path matches nothing.
bool in_moves(const std::optional<std::string>& path, const std::unordered_set<std::string>& move_paths) {
  if (!path) return false;
  if (move_paths.contains(*path)) return true;
  for (const std::string& ancestor : ancestor_paths(*path))
    if (move_paths.contains(ancestor)) return true;
  return false;
}

}  // namespace

std::string file_version(std::uint64_t device, std::uint64_t inode, std::int64_t changed_seconds,
                         std::int64_t changed_nanoseconds) {
  // Building the text through HashCacheKey keeps it equal to the recorded form. The leading 0 does
  // not appear in it: 26, 255, 16, 0 gives 1a-ff-10-0.
  return HashCacheKey{0, static_cast<std::int64_t>(device), inode, changed_seconds, changed_nanoseconds}.version_text();
}

// An unset fingerprint means the comparison found no entry here, so absence is then the passing
// result. An unset version or digest skips that test.
std::expected<void, errors::AppError> validate_expectation_side(const std::filesystem::path& root,
                                                                std::string_view relative,
                                                                const std::optional<std::string>& fingerprint,
                                                                const std::optional<std::string>& version,
                                                                const std::optional<std::string>& digest,
                                                                std::string_view side, ExactNames& names) {
  // Must come before the join with root, so that a path such as ../x is refused before anything on
  // disk is looked at.
  auto checked = validated_relative(relative);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const std::filesystem::path full = root / *checked;
  const Disk& disk = names.disk();
  // An entry recorded as absent still counts as absent when a folder above it is a link. Looking
  // further would find files in the link's target and refuse for something outside this tree.
  if (!fingerprint) {
    auto linked = has_linked_ancestor(root, relative, disk);
    if (!linked) return std::unexpected(named(std::move(linked.error()), full));
    if (*linked) return {};
  }
  // Presence is asked by exact name first, because a status call on a case-insensitive file system
  // would accept readme.md for README.md.
  auto present = names.exists(root, relative);
  if (!present) return std::unexpected(named(std::move(present.error()), full));
  std::optional<struct stat> status;
  if (*present) {
    // The entry can vanish between the name check and this read. Not found is therefore treated as
    // absence, and other failures are returned.
    auto read = disk.own_status(full);
    if (read) status = *read;
    else if (!is_not_found(read.error())) return std::unexpected(named(std::move(read.error()), full));
  }
  if (!status) {
    if (fingerprint) return std::unexpected(changed(ENTRY_CHANGED, side, relative));
    return {};
  }
  const Entry entry = scanned_entry(std::string(relative), full.native(), EntryFacts::of(*status), false);
  // The unset case is tested first, both because an entry that has appeared is a change and
  // because the comparison reads the optional's value.
  if (!fingerprint || entry.fingerprint() != *fingerprint) return std::unexpected(changed(ENTRY_CHANGED, side, relative));
  if (version) {
    // Reads the status again instead of reusing the first one, so a change made in between shows
    // in the version.
    auto again = disk.own_status(full);
    if (!again) return std::unexpected(named(std::move(again.error()), full));
    const EntryFacts facts = EntryFacts::of(*again);
    const auto device = static_cast<std::uint64_t>(facts.device);
    // Moving a file away and back can give it a new change time with the same bytes. A differing
    // version therefore still passes when moved_back_from links the present identity and time to
    // the recorded version.
    if (file_version(device, facts.inode, facts.changed_seconds, facts.changed_nanoseconds) != *version &&
        !moved_back_from(device, facts.inode, facts.changed_seconds, facts.changed_nanoseconds, *version))
      return std::unexpected(changed(CONTENT_CHANGED, side, relative));
  }
  if (digest) {
    auto hashed = hash_file_with_cache(full.native(), [] { return false; }, false, nullptr);
    if (!hashed) {
      // Only plain I/O errors get the path added here; other kinds pass through unchanged.
      if (hashed.error().kind() == errors::AppError::Kind::Io)
        return std::unexpected(errors::AppError::for_source(std::move(hashed.error()), full.native(), std::nullopt));
      return std::unexpected(std::move(hashed.error()));
    }
    if (*hashed != *digest) return std::unexpected(changed(CONTENT_CHANGED, side, relative));
  }
  return {};
}

std::uint64_t bytes_under(const std::filesystem::path& path, const Disk& disk) {
  std::uint64_t total = 0;
  std::vector<std::filesystem::path> waiting{path};
  while (!waiting.empty()) {
    // Moved out before the pop, which destroys the element.
    const std::filesystem::path at = std::move(waiting.back());
    waiting.pop_back();
    auto status = disk.own_status(at);
    if (!status) continue;
    // A link is neither a regular file nor a folder here, so it adds nothing and is not entered,
    // which also keeps link cycles from trapping the walk.
    if (S_ISREG(status->st_mode)) {
      total += static_cast<std::uint64_t>(status->st_size);
    } else if (S_ISDIR(status->st_mode)) {
      auto names = disk.names_in(at);
      if (!names) continue;
      for (const std::string& name : *names) waiting.push_back(at / name);
    }
  }
  return total;
}

std::vector<WalkItem> expectation_walk(const std::vector<domain::FolderSyncExpectation>& expectations,
                                       std::string_view direction, const std::unordered_set<std::string>& move_paths) {
  std::vector<WalkItem> items;
  const bool right_to_left = direction == "rightToLeft";
  for (const domain::FolderSyncExpectation& e : expectations) {
    // The names can differ between sides, so a match on any of the three drops the whole
    // expectation.
    if (in_moves(e.relative_path, move_paths) || in_moves(e.left_relative_path, move_paths) ||
        in_moves(e.right_relative_path, move_paths))
      continue;
    // value_or returns a temporary, and the const reference keeps it alive to the end of the loop
    // body.
    const std::string& left = e.left_relative_path.value_or(e.relative_path);
    const std::string& right = e.right_relative_path.value_or(e.relative_path);
    // The flag comes from the fingerprint of the side copied from. Any direction other than
    // rightToLeft takes the branch below.
    if (right_to_left) items.push_back({right, left, e.right_fingerprint.has_value()});
    else items.push_back({left, right, e.left_fingerprint.has_value()});
  }
  return items;
}

}  // namespace quorvel::comparison::folder
