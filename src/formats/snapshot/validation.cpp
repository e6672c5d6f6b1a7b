/*
 * Checks a folder snapshot held in memory and answers with a message for the first broken rule it
 * meets, or with nothing. Values of the whole file come first, then each entry in turn, and an
 * entry's archive last. Two things are carried from entry to entry: the set of paths already seen
 * and a running total of archive members. The path and time checks at the end depend on nothing
 * but the text they are given.
 */
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "formats/snapshot/reading.hpp"
#include "base/errors/lossy_text.hpp"
#include "base/value/group_digits.hpp"
#include "base/value/number_text.hpp"
#include "base/value/rfc3339.hpp"

namespace quorvel::comparison::folder::snapshot {

namespace {

constexpr auto BAD_HASH_ALGORITHM = "the hash algorithm {} is not sha256";
constexpr std::string_view BAD_CREATED_AT = "createdAt is not an RFC 3339 time";
constexpr auto TOO_MANY_ENTRIES = "it lists more than the {} entries a snapshot may hold";
constexpr auto COUNT_DIFFERS = "entryCount is {}, but it lists {} entries";
constexpr auto UNSAFE_PATH = "the entry path {} is not a relative path inside the folder";
constexpr auto LISTED_TWICE = "the entry path {} is listed twice";
constexpr auto UNKNOWN_TYPE = "the entry {} has the unknown type {}";
constexpr auto BAD_HASH = "the entry {} has a malformed SHA-256 hash";
constexpr auto BAD_TIME = "the entry {} has a malformed modification time";
constexpr auto BAD_MODE = "the entry {} has malformed permissions";
constexpr auto BAD_UNHASHED = "the entry {} says both that and why its hash was not recorded";
constexpr auto NOT_A_FILE = "the entry {} is not a file, so it has no content hash";
constexpr auto UNKNOWN_STATE = "the archive {} has the unknown state {}";
constexpr auto TOO_MANY_MEMBERS = "the archive {} records more members than a snapshot may hold";
constexpr auto BAD_MEMBER_PATH = "the archive {} records the unsafe or repeated member path {}";
constexpr auto BAD_MEMBER = "the archive {} records the member {} with an unknown type or a malformed hash";

constexpr std::string_view LISTED = "listed";

bool known_type(std::string_view type) {
  return type == "file" || type == "directory" || type == "symlink" || type == "other";
}

// The states of an archive whose members were not recorded; archive_problem accepts them only with
// a member count of zero.
bool unlisted_state(std::string_view state) {
  return state == "tooLarge" || state == "unreadable" || state == "tooManyEntries" || state == "passwordRequired";
}

// Only lower-case digits pass, so one hash has one spelling and can be compared as text.
bool sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string quoted_text(std::string_view text) { return errors::quoted_literal(text); }

// What entry_time accepts, without writing the count.
bool readable_time(std::string_view text) {
  // Both steps can fail: a text may read as a time and still have no nanosecond count.
  const auto instant = value::read_rfc3339(text);
  return instant && value::epoch_nanoseconds(*instant);
}

// Members the reader dropped still count; without them an archive cut off at the limit would seem
// to keep it.
std::uint64_t member_count(const SnapshotArchive& archive) { return archive.entries.size() + archive.entries_not_kept; }

// The checks of one archive; `members` counts the members of the archives checked so far.
std::optional<std::string> archive_problem(const SnapshotEntry& entry, const SnapshotArchive& archive,
                                           std::uint64_t& members) {
  const std::uint64_t count = member_count(archive);
  // An unlisted state that comes with members is refused here too, with the same message as an
  // unknown state.
  if (archive.state != LISTED && !(unlisted_state(archive.state) && count == 0))
    return fmt::format(UNKNOWN_STATE, quoted_text(entry.path), quoted_text(archive.state));
  members += count;
  // Both limits are inclusive: 100,000 members in one archive pass, 100,001 do not. Ten archives
  // of 100,000 reach the snapshot's 1,000,000, and one more member in an eleventh is refused
  // there.
  if (count > ARCHIVE_MEMBER_LIMIT || members > SNAPSHOT_MEMBER_LIMIT)
    return fmt::format(TOO_MANY_MEMBERS, quoted_text(entry.path));
  // Made anew for each archive, so two archives may hold the same member path. The views point
  // into the archive's own entries, which must not change during the loop.
  std::unordered_set<std::string_view> paths;
  paths.reserve(archive.entries.size());
  for (const SnapshotArchiveEntry& member : archive.entries) {
    if (!safe_relative_path(member.path) || !paths.insert(member.path).second)
      return fmt::format(BAD_MEMBER_PATH, quoted_text(entry.path), quoted_text(member.path));
    if (!known_type(member.type) || (member.sha256 && !sha256_text(*member.sha256)))
      return fmt::format(BAD_MEMBER, quoted_text(entry.path), quoted_text(member.path));
  }
  return std::nullopt;
}

// The checks run in this order and the first failure is returned. The set keeps views of the entry
// paths, so the entries must outlive it and stay unchanged.
std::optional<std::string> entry_problem(const SnapshotEntry& entry, std::unordered_set<std::string_view>& paths,
                                         std::uint64_t& members) {
  // A lambda, so that the path is quoted only once a check has failed.
  const auto path = [&] { return quoted_text(entry.path); };
  if (!safe_relative_path(entry.path)) return fmt::format(UNSAFE_PATH, path());
  if (!paths.insert(entry.path).second) return fmt::format(LISTED_TWICE, path());
  if (!known_type(entry.type)) return fmt::format(UNKNOWN_TYPE, path(), quoted_text(entry.type));
  if (entry.sha256 && !sha256_text(*entry.sha256)) return fmt::format(BAD_HASH, path());
  if (entry.modified && !readable_time(*entry.modified)) return fmt::format(BAD_TIME, path());
  if (entry.mode && *entry.mode > MODE_LIMIT) return fmt::format(BAD_MODE, path());
  // The reason must be one of the two known words, and it excludes a hash: an entry has a hash or
  // a reason for lacking one, not both.
  if (entry.unhashed && ((*entry.unhashed != "unreadable" && *entry.unhashed != "overLimit") || entry.sha256))
    return fmt::format(BAD_UNHASHED, path());
  if (entry.type != "file" && (entry.sha256 || entry.archive)) return fmt::format(NOT_A_FILE, path());
  if (entry.archive) return archive_problem(entry, *entry.archive, members);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> validate(const FolderSnapshotFile& file) {
  if (file.hash_algorithm != HASH_ALGORITHM) return fmt::format(BAD_HASH_ALGORITHM, quoted_text(file.hash_algorithm));
  if (!value::read_rfc3339(file.created_at)) return std::string(BAD_CREATED_AT);
  // With 1,000,000 entries kept and 1 dropped this is 1,000,001, which the limit refuses although
  // the vector itself is within it.
  const std::uint64_t listed = file.entries.size() + file.entries_not_kept;
  if (listed > ENTRY_LIMIT) return fmt::format(TOO_MANY_ENTRIES, value::group_digits(ENTRY_LIMIT));
  if (file.entry_count != listed) return fmt::format(COUNT_DIFFERS, file.entry_count, listed);
  std::unordered_set<std::string_view> paths;
  paths.reserve(file.entries.size());
  // Lives across all entries, because the snapshot's member limit is on the sum over its archives.
  std::uint64_t members = 0;
  for (const SnapshotEntry& entry : file.entries)
    if (auto problem = entry_problem(entry, paths, members)) return problem;
  return std::nullopt;
}

// Judges the text alone and never looks at the disk. Both slashes separate components on every
// platform, so "a\..\b" is refused just as "a/../b" is.
bool safe_relative_path(std::string_view path) {
  if (path.empty() || path.size() > PATH_BYTE_LIMIT) return false;
  if (path.front() == '/' || path.front() == '\\') return false;
  // Refuses drive prefixes such as "C:" and with them any path whose second byte is a colon, "a:b"
  // included.
  if (path.size() >= 2 && path[1] == ':') return false;
  if (path.find('\0') != std::string_view::npos) return false;
  std::size_t components = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t separator = path.find_first_of("/\\", start);
    const std::string_view component =
        path.substr(start, separator == std::string_view::npos ? std::string_view::npos : separator - start);
    // Counted before the component is looked at: 256 components pass, a 257th is refused.
    if (++components > PATH_COMPONENT_LIMIT) return false;
    // An empty component comes from a doubled or a trailing separator, as in "a//b" or "a/".
    if (component.empty() || component == "." || component == "..") return false;
    if (separator == std::string_view::npos) return true;
    start = separator + 1;
  }
}

// Gives the nanosecond count as text, or nothing when the text is no time or its count cannot be
// had. validate has already refused entries for which this gives nothing.
std::optional<std::string> entry_time(std::string_view text) {
  const auto instant = value::read_rfc3339(text);
  if (!instant) return std::nullopt;
  const auto nanoseconds = value::epoch_nanoseconds(*instant);
  if (!nanoseconds) return std::nullopt;
  return value::integer_text(static_cast<std::uint64_t>(*nanoseconds));
}

}  // namespace quorvel::comparison::folder::snapshot
