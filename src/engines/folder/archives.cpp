/*
 * Makes an archive look like a scanned folder. scan_archive_root lists the members, adds the
 * folders their paths imply, asks EntryFilter::keep which ones stay and files those as entries
 * under their comparison keys. The remaining functions work on finished entry maps: one drops Mac
 * metadata, and two find and remove a lone top folder. The metadata has to go first, because a
 * "__MACOSX" folder beside the real one counts as a second top folder.
 */
#include "engines/folder/archives.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "formats/archive/plain_reason.hpp"
#include "engines/archive/scan/cleaning.hpp"
#include "engines/archive/scan/member_read.hpp"
#include "engines/archive/scan/members.hpp"
#include "engines/folder/scan_both.hpp"
#include "formats/gitignore/rules.hpp"
#include "detection/recognition/archive_format.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/cancelled_error.hpp"
#include "detection/sources/fingerprint.hpp"

namespace quorvel::comparison::folder::archives {

namespace {

std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Without a slash, find gives npos and substr returns the whole path.
std::string_view first_component(std::string_view path) { return path.substr(0, path.find('/')); }

// The filter's rules for one archive, worked out once per call.
class Rules {
 public:
  // No prefix means the archive is itself a side, and the patterns apply to its members. With a
  // prefix they apply only if the option asks for it. The filter is kept by reference and must
  // outlive this object.
  Rules(const EntryFilter& filter, std::optional<std::string_view> prefix) : filter_(filter) {
    patterns_apply_ = !prefix || filter.options.apply_patterns_inside_archives;
    if (prefix) {
      prefix_ = composed_path(*prefix);
      archive_included_ = filter.include.matches(*prefix_);
    }
  }

  // A pattern may name the member alone, as "tmp/x", or together with its archive, as
  // "sub/data.zip!/tmp/x".
  bool pattern_test(const GlobSet& set, std::string_view path) const {
    if (set.matches(path)) return true;
    return prefix_ && set.matches(*prefix_ + "!/" + std::string(path));
  }

  // Hidden and reserved names are decided before the patterns, so they are left out even where
  // patterns do not apply.
  bool excluded(std::string_view path) const {
    if (!filter_.options.include_hidden &&
        any_component(path, [](std::string_view c) { return !c.empty() && c.front() == '.'; }))
      return true;
    if (any_component(path, [](std::string_view c) { return sources::is_skipped_name(c); })) return true;
    if (!patterns_apply_ || filter_.ignore.empty()) return false;
    if (any_component(path, [&](std::string_view c) { return filter_.ignore.matches(c); })) return true;
    if (pattern_test(filter_.ignore, path)) return true;
    // An ignored folder takes its contents with it: "docs/old" also leaves out "docs/old/a.txt".
    for (const std::string& ancestor : ancestor_paths(path))
      if (pattern_test(filter_.ignore, ancestor)) return true;
    return false;
  }

  // Include patterns choose among files; folders pass, and the ignore rules may still drop them.
  // If the archive's own path matched an include pattern, its members need no match of their own.
  bool included(std::string_view path, bool is_folder) const {
    if (is_folder || !patterns_apply_ || filter_.include.empty() || archive_included_) return true;
    if (pattern_test(filter_.include, path)) return true;
    // Lets "*.txt" admit "docs/a.txt" by its last name. Without a slash the test above has already
    // tried the same text.
    return path.find('/') != std::string_view::npos && filter_.include.matches(last_component(path));
  }

 private:
  const EntryFilter& filter_;
  bool patterns_apply_ = true;
  bool archive_included_ = false;
  std::optional<std::string> prefix_;
};

// A scan's failure that escapes it is damage the readers did not word.
std::expected<archive::ListedMembers, errors::AppError> listed_members(const std::filesystem::path& path,
                                                                       std::optional<std::string_view> password,
                                                                       const std::function<bool()>& cancelled) {
  try {
    return archive::members(path, password, cancelled);
  } catch (...) {
    return std::unexpected(archive::archive_error("the archive is damaged"));
  }
}

// A refused read and an exception both end as no value, so an unreadable ".gitignore" gives no
// rules and does not fail the scan.
std::optional<std::vector<char>> gitignore_bytes(const std::filesystem::path& archive, std::string_view member,
                                                 std::optional<std::string_view> password) {
  try {
    auto bytes = archive::read_member(archive, member, password);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  } catch (...) {
    return std::nullopt;
  }
}

// Takes the strings out of the member, which must not be read afterwards. The entry's path is the
// archive file, while its relative path is the one inside the archive. An unknown kind becomes
// Other.
Entry member_entry(archive::ArchiveMember&& member, const std::filesystem::path& archive) {
  Entry entry;
  entry.kind = domain::entry_kind_from_spelling(member.kind).value_or(EntryKind::Other);
  entry.size = member.size;
  entry.recorded_hash = std::move(member.sha256);
  entry.link_target = std::move(member.target);
  entry.path = archive.native();
  entry.relative_path = std::move(member.path);
  entry.archive_member = true;
  entry.content_unreadable = member.encrypted;
  return entry;
}

}  // namespace

// Runs over the items twice. The gitignore rules must be complete before an item is judged, since
// "sub/.a" can come before "sub/.gitignore" in the list. The flags answer to the items by index.
std::vector<bool> EntryFilter::keep(const std::filesystem::path& archive, std::optional<std::string_view> password,
                                    std::optional<std::string_view> prefix,
                                    const std::vector<std::pair<std::string, bool>>& items) const {
  const Rules rules(*this, prefix);
  std::optional<gitignore::GitignoreRules> gitignore;
  if (options.respect_gitignore) {
    gitignore.emplace(!options.case_sensitive);
    for (const auto& [path, is_folder] : items) {
      if (is_folder || last_component(path) != ".gitignore") continue;
      const std::size_t slash = path.rfind('/');
      // The rules are bound to the folder that holds the file: "sub/.gitignore" gives "sub", and
      // one at the root gives an empty folder.
      const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
      // Rules inside a folder that is itself left out are not read.
      if (!folder.empty() && rules.excluded(composed_path(folder))) continue;
      const auto bytes = gitignore_bytes(archive, path, password);
      if (!bytes) continue;
      gitignore->add_contents(folder, encodings::lossy_utf8(std::string_view(bytes->data(), bytes->size())));
    }
  }
  std::vector<bool> kept;
  kept.reserve(items.size());
  for (const auto& [path, is_folder] : items) {
    // Globs see the composed form. The gitignore rules get the raw path, to match the raw folder
    // they were added under.
    const std::string normalized = composed_path(path);
    const bool included = rules.included(normalized, is_folder);
    if (!gitignore) {
      kept.push_back(included && !rules.excluded(normalized));
      continue;
    }
    // A ".git" component is dropped here only when gitignore rules are respected, even if hidden
    // names are allowed.
    if (any_component(normalized, [](std::string_view c) { return c == ".git"; }) ||
        gitignore->is_ignored_with_ancestors(path, is_folder) || !included) {
      kept.push_back(false);
      continue;
    }
    kept.push_back(!rules.excluded(normalized));
  }
  return kept;
}

std::expected<ScannedSide, errors::AppError> scan_archive_root(const std::filesystem::path& archive,
                                                               std::optional<std::string_view> password,
                                                               const EntryFilter& filter, std::string_view label,
                                                               const std::function<bool()>& cancelled,
                                                               std::uint64_t limit) {
  auto listed = listed_members(archive, password, cancelled);
  if (!listed) {
    // "Left" and "Right" name the side in errors as "left" and "right".
    std::string side(label);
    // The cast matters because tolower is undefined for negative char values.
    if (!side.empty()) side.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(side.front())));
    return std::unexpected(errors::AppError::with_archive_side(std::move(listed.error()), side));
  }
  std::map<std::string, archive::ArchiveMember> members;
  for (archive::ArchiveMember& member : listed->members) {
    // The path is copied, not moved, because the member needs its own for the entry. If a path is
    // listed twice, the later member replaces the earlier.
    std::string path = member.path;
    members.insert_or_assign(std::move(path), std::move(member));
  }
  // "a/b/c.txt" on its own yields the folders "a" and "a/b". They get no size, hash or target, as
  // the archive recorded none.
  std::set<std::string> implied;
  for (const auto& [path, member] : members)
    for (std::string& ancestor : ancestor_paths(path))
      if (!members.contains(ancestor)) implied.insert(std::move(ancestor));
  for (const std::string& path : implied)
    members.emplace(path, archive::ArchiveMember{path, "directory", std::nullopt, std::nullopt, std::nullopt, false});

  std::vector<std::pair<std::string, bool>> items;
  items.reserve(members.size());
  for (const auto& [path, member] : members) items.emplace_back(path, member.kind == "directory");
  const std::vector<bool> flags = filter.keep(archive, password, std::nullopt, items);
  std::unordered_set<std::string> excluded;
  // Excluded paths go into a set because both the warnings and the members are checked against it.
  for (std::size_t i = 0; i < items.size() && i < flags.size(); ++i)
    if (!flags[i]) excluded.insert(items[i].first);

  ScannedSide side;
  WarningList warnings{side.warnings};
  for (const warnings::SourceWarning& warning : listed->warnings) {
    // The key's text before the NUL is taken as the member's path, so a warning about a filtered
    // member is dropped with it. Warnings without a key are not shown.
    const auto key = warning.pairing_key();
    if (!key) continue;
    if (!excluded.empty() && excluded.contains(std::string(key->substr(0, key->find('\0'))))) continue;
    warnings.add(fmt::format("{}: {}", label, warning.message));
  }
  const bool recursive = filter.options.recursive;
  for (auto& [path, member] : members) {
    if (cancelled()) return std::unexpected(errors::cancelled_error());
    if (!excluded.empty() && excluded.contains(path)) continue;
    // A flat scan still lists top folders, implied ones included: "a/b/c.txt" leaves just "a".
    if (!recursive && path.find('/') != std::string::npos) continue;
    std::string key = entry_key(path, filter.options.case_sensitive);
    Entry entry = member_entry(std::move(member), archive);
    // Two paths can share a key once case is folded. The later in path order takes the slot, and
    // the warning names it.
    auto [slot, inserted] = side.entries.try_emplace(std::move(key));
    if (!inserted)
      warnings.add(fmt::format(
          "{} contains paths that differ only by letter case or Unicode form; the comparison is ambiguous near {}", label,
          entry.relative_path));
    slot->second = std::move(entry);
    // Tested after the insert, so exactly `limit` entries pass and the next one fails. Paths that
    // share a key count once.
    if (side.entries.size() > limit) return std::unexpected(too_many_entries(label, limit));
  }
  warnings.close(label);
  return side;
}

bool is_archive_root(const std::filesystem::path& path) {
  // stat follows links, and folders are turned away before the format is looked at.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return detection::detect_archive_format(path).has_value();
}

// The whole list of members is needed first, because whether a "._" file is metadata depends on
// what else is there. The match goes by relative path, as the keys may be case-folded.
void leave_out_mac_metadata(EntryMap& entries) {
  std::vector<std::pair<std::string, bool>> pairs;
  for (const auto& [key, entry] : entries)
    if (entry.archive_member) pairs.emplace_back(entry.relative_path, entry.kind == EntryKind::Directory);
  if (pairs.empty()) return;
  const std::unordered_set<std::string> metadata = archive::mac_metadata(pairs);
  if (metadata.empty()) return;
  std::erase_if(entries, [&](const auto& item) {
    // A file on disk stays even if its path equals a metadata name.
    if (!item.second.archive_member) return false;
    std::string_view trimmed = item.second.relative_path;
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    return metadata.contains(std::string(trimmed));
  });
}

std::optional<std::string> single_folder(const EntryMap& entries, const EntryMap& other) {
  if (entries.empty() || other.empty()) return std::nullopt;
  const std::string top(first_component(entries.begin()->first));
  const std::string below = top + "/";
  // Keys between "project" and "project/" do not end the search: "project-1" sorts before
  // "project/a" because '-' is below '/'. The loop therefore runs over all keys that begin with
  // the name.
  for (auto at = other.lower_bound(top); at != other.end() && at->first.starts_with(top); ++at)
    if (at->first == top || at->first.starts_with(below)) return std::nullopt;
  for (const auto& [key, entry] : entries)
    if (first_component(key) != top) return std::nullopt;
  // A lone folder entry stays, since unwrapping it would leave nothing to compare.
  if (entries.size() < 2) return std::nullopt;
  const auto folder = entries.find(top);
  // The folder needs an entry of its own, from an archive; a shared path prefix is not enough.
  if (folder == entries.end() || !folder->second.archive_member || folder->second.kind != EntryKind::Directory)
    return std::nullopt;
  return top;
}

// Map keys cannot be changed in place, so the entries move into a new map, and the folder's own
// entry is dropped.
void unwrap_folder(EntryMap& entries, const std::string& folder) {
  const std::string below = folder + "/";
  EntryMap unwrapped;
  for (auto& [key, entry] : entries) {
    if (key == folder) continue;
    std::string new_key = key.starts_with(below) ? key.substr(below.size()) : key;
    // Cut from the relative path and not from the key, which keeps the letter case: "Project/Src"
    // gives "Src" even if its key is "project/src".
    const std::size_t slash = entry.relative_path.find('/');
    entry.unwrapped_path = slash == std::string::npos ? entry.relative_path : entry.relative_path.substr(slash + 1);
    unwrapped.insert_or_assign(std::move(new_key), std::move(entry));
  }
  entries = std::move(unwrapped);
}

}  // namespace quorvel::comparison::folder::archives
