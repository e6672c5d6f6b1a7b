/*
 * Keeps a record for a pair of folders of the files last seen identical on both sides, and uses it
 * to say which side of a later difference changed or lost its entry. `remember` starts a record;
 * `apply` reads it, sets `last_sync` on the entries, refreshes the record and writes it back if it
 * changed. Both do nothing until `set_folder` has been called. The two roots are stored in sorted
 * order, and a `swapped` flag carries through the code to map left and right onto first and
 * second. Failed reads and writes are not reported to the caller.
 */
#include "engines/folder/sync_record/sync_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <numeric>
#include <system_error>
#include <utility>
#include <vector>

#include "formats/domain/record_reading.hpp"
#include "formats/domain/stored/record_text.hpp"
#include "base/encodings/sha256.hpp"
#include "base/encodings/utf8.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::comparison::folder::sync_record {

namespace {

using domain::EntryKind;
using domain::FolderDifferenceType;
using folder_content::EntryRecord;

constexpr std::string_view UNCHANGED = "unchanged";
constexpr std::string_view CHANGED = "changed";
constexpr std::string_view DELETED = "deleted";
// How much of the digest goes into a file name: 16 bytes give 32 hex digits.
constexpr std::size_t NAME_BYTES = 16;
// A side missing this many remembered files, and more than half of them, looks like a side that
// was not fully there (an unmounted volume, a wrong folder): its deletions are not believed.
constexpr std::uint64_t DISTRUST_FROM = 20;

// Guards `record_folder`. `folder()` hands out a copy, so the lock is not held during file work.
std::mutex folder_lock;
std::optional<std::filesystem::path> record_folder;

enum class Side { left, right };

// Resolves links and relative parts, so different spellings of one folder lead to the same record.
// A folder that doesn't exist gives nothing, and then no record is used.
std::optional<std::string> canonical_text(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return encodings::lossy_utf8(canonical.native());
}

// The type seen on that side wins; the entry's shared type stands in when the side has none.
std::optional<EntryKind> kind_on(const domain::FolderEntryDifference& d, Side side) {
  const auto& own = side == Side::left ? d.left_entry_type : d.right_entry_type;
  return own ? own : d.entry_type;
}

// Added means the left side lacks the entry, Removed that the right side does.
FolderDifferenceType absence_type(Side side) {
  return side == Side::left ? FolderDifferenceType::Added : FolderDifferenceType::Removed;
}

// Which half of a remembered file belongs to a side.
std::pair<std::uint64_t, const std::string*> recorded_half(const RememberedFile& file, Side side, bool swapped) {
  // Unswapped, left is the first half; swapped, left is the second. Comparing the two booleans
  // covers all four cases.
  const bool first = (side == Side::left) != swapped;
  return first ? std::pair{file.first_size, &file.first_modified} : std::pair{file.second_size, &file.second_modified};
}

// Gives nothing for a key the record doesn't hold. Otherwise absence is tested first, and a
// present entry is unchanged only if it is still a file with the recorded size and time. A missing
// size or time therefore counts as changed.
std::optional<std::string_view> side_state(const Record& record, const EntryRecord& entry, Side side, bool swapped) {
  const auto found = record.files.find(entry.key);
  if (found == record.files.end()) return std::nullopt;
  const domain::FolderEntryDifference& d = entry.difference;
  if (d.difference_type == absence_type(side)) return DELETED;
  const auto& size = side == Side::left ? d.left_size : d.right_size;
  const auto& modified = side == Side::left ? d.left_modified : d.right_modified;
  const auto [recorded_size, recorded_modified] = recorded_half(found->second, side, swapped);
  if (kind_on(d, side) == EntryKind::File && size && modified && *size == recorded_size && *modified == *recorded_modified)
    return UNCHANGED;
  return CHANGED;
}

bool begins_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Says for each side whether a missing remembered file may be reported as deleted.
struct Trust {
  bool left = false;
  bool right = false;
};

Trust deletion_trust(const Record& record, std::span<EntryRecord> entries, bool scan_complete, bool gitignore_off) {
  const std::uint64_t total = record.files.size();
  std::uint64_t present_left = 0;
  std::uint64_t present_right = 0;
  for (const EntryRecord& entry : entries) {
    // Archive members and files the record doesn't know say nothing about how much of the
    // remembered set is still there.
    if (entry.archive_key_length || !record.files.contains(entry.key)) continue;
    // A one-sided entry counts for the side that holds it; any other difference type counts for
    // both.
    if (entry.difference.difference_type != absence_type(Side::left)) ++present_left;
    if (entry.difference.difference_type != absence_type(Side::right)) ++present_right;
  }
  const auto trusted = [&](std::uint64_t present) {
    // Capping at `total` keeps the unsigned subtraction from wrapping should the list hold a key
    // twice.
    const std::uint64_t missing = total - std::min(present, total);
    // With 100 files remembered, 40 missing is believed (80 <= 100) and 55 is not (110 > 100).
    // With 10 remembered, even all 10 missing is believed, being under the limit of 20.
    return scan_complete && gitignore_off && (missing < DISTRUST_FROM || 2 * missing <= total);
  };
  return {trusted(present_left), trusted(present_right)};
}

// The folder's own entries in byte order of their keys (the list normally is already).
std::vector<std::size_t> own_in_key_order(std::span<EntryRecord> entries) {
  // Holds indices, so `entries` keeps its order for the caller. The binary search in
  // `present_folder_state` and the pruning walk in `apply_to` both need this list sorted.
  std::vector<std::size_t> own;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].archive_key_length) own.push_back(i);
  const auto by_key = [&](std::size_t a, std::size_t b) { return entries[a].key < entries[b].key; };
  if (!std::is_sorted(own.begin(), own.end(), by_key)) std::stable_sort(own.begin(), own.end(), by_key);
  return own;
}

// The present side of a folder that only one side holds: "unchanged" when every file below it
// that the list holds is unchanged there. Every key under the folder counts, wherever byte order
// puts it: "a.txt" sorts between "a" and "a/x".
std::string_view present_folder_state(const Record& record, std::span<EntryRecord> entries,
                                      const std::vector<std::size_t>& own, const std::string& prefix, Side side,
                                      bool swapped) {
  // The prefix ends in a slash, so for "a/" the search lands past "a" and "a.txt". Keys sharing a
  // prefix are neighbours in byte order, so the loop can stop at the first that lacks it.
  auto at = std::lower_bound(own.begin(), own.end(), prefix,
                             [&](std::size_t i, const std::string& p) { return entries[i].key < p; });
  for (; at != own.end() && begins_with(entries[*at].key, prefix); ++at) {
    const EntryRecord& below = entries[*at];
    // The record holds files only, so a subfolder would look unknown and wrongly make the folder
    // changed.
    if (below.difference.entry_type == EntryKind::Directory) continue;
    // A file the record doesn't know yields no state, which also differs from "unchanged": a new
    // file makes the whole folder changed.
    if (side_state(record, below, side, swapped) != UNCHANGED) return CHANGED;
  }
  return UNCHANGED;
}

// The first key not below the prefix either starts with it or proves that no key does.
bool remembers_under(const Record& record, const std::string& prefix) {
  const auto at = record.files.lower_bound(prefix);
  return at != record.files.end() && begins_with(at->first, prefix);
}

// Gives a state to added, removed and changed entries of the folders themselves, and nothing to
// archive members or other difference types. A folder held by one side is judged by the files
// under it, anything else by its own recorded entry.
std::optional<domain::FolderLastSync> state_of(const Record& record, std::span<EntryRecord> entries,
                                               const std::vector<std::size_t>& own, const EntryRecord& entry,
                                               Trust trust, bool swapped) {
  if (entry.archive_key_length) return std::nullopt;
  const domain::FolderEntryDifference& d = entry.difference;
  const bool one_sided = d.difference_type == FolderDifferenceType::Added || d.difference_type == FolderDifferenceType::Removed;
  if (!one_sided && d.difference_type != FolderDifferenceType::Changed) return std::nullopt;
  std::optional<std::string_view> left;
  std::optional<std::string_view> right;
  if (one_sided && d.entry_type == EntryKind::Directory) {
    // The slash keeps a sibling such as "ab" from counting as content of "a".
    const std::string prefix = entry.key + "/";
    // With no remembered file under it, the folder may simply be new, so its absence on the other
    // side is not called a deletion.
    if (!remembers_under(record, prefix)) return std::nullopt;
    const Side present = d.difference_type == FolderDifferenceType::Removed ? Side::left : Side::right;
    const std::string_view state = present_folder_state(record, entries, own, prefix, present, swapped);
    left = present == Side::left ? state : DELETED;
    right = present == Side::right ? state : DELETED;
  } else {
    left = side_state(record, entry, Side::left, swapped);
    right = side_state(record, entry, Side::right, swapped);
    // Both calls look up the same key, so either both have a state or neither does.
    if (!left || !right) return std::nullopt;
  }
  // A doubtful deletion discards the whole state, not just its half, so the entry shows no history
  // rather than a misleading one.
  if ((*left == DELETED && !trust.left) || (*right == DELETED && !trust.right)) return std::nullopt;
  return domain::FolderLastSync{std::string(*left), std::string(*right)};
}

// Builds what the record should hold for an entry. It must be a file on both sides, found
// identical, with both sizes and both times known; otherwise the entry leaves the record as it is.
std::optional<RememberedFile> identical_file(const EntryRecord& entry, bool swapped) {
  const domain::FolderEntryDifference& d = entry.difference;
  if (entry.archive_key_length || d.difference_type != FolderDifferenceType::Identical) return std::nullopt;
  if (kind_on(d, Side::left) != EntryKind::File || kind_on(d, Side::right) != EntryKind::File) return std::nullopt;
  if (!d.left_size || !d.right_size || !d.left_modified || !d.right_modified) return std::nullopt;
  // The right side goes first here because `recorded_half` reads the left from the second half
  // when swapped.
  if (swapped) return RememberedFile{*d.right_size, *d.right_modified, *d.left_size, *d.left_modified};
  return RememberedFile{*d.left_size, *d.left_modified, *d.right_size, *d.right_modified};
}

errors::AppError malformed(std::string what) { return domain::read_error("the sync record " + std::move(what)); }

// Reads the array `record_text` writes: first size, first time, second size, second time. The
// order carries the meaning, so both functions must change together.
std::expected<RememberedFile, errors::AppError> remembered_file(const value::Value& v) {
  const value::Array* items = v.if_array();
  if (items == nullptr || items->size() != 4) return std::unexpected(malformed("holds a file that is not four values"));
  auto first_size = domain::read_u64((*items)[0], "a size");
  auto first_modified = domain::read_string((*items)[1], "a modification time");
  auto second_size = domain::read_u64((*items)[2], "a size");
  auto second_modified = domain::read_string((*items)[3], "a modification time");
  if (!first_size) return std::unexpected(std::move(first_size.error()));
  if (!first_modified) return std::unexpected(std::move(first_modified.error()));
  if (!second_size) return std::unexpected(std::move(second_size.error()));
  if (!second_modified) return std::unexpected(std::move(second_modified.error()));
  return RememberedFile{*first_size, std::move(*first_modified), *second_size, std::move(*second_modified)};
}

// An empty file gives an empty string, while one that can't be opened or fails during reading
// gives nothing.
std::optional<std::string> whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// The record names folders the user keeps private: missing folders are made 0700.
void make_private_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  struct stat status {};
  // `lstat` doesn't follow links, so a link already at this path counts as present and is left
  // alone.
  if (::lstat(folder.c_str(), &status) == 0) return;
  // Parents come first, since `mkdir` creates one level. The recursion ends at an existing folder,
  // an empty path or a root that is its own parent. A failed `mkdir` shows up later, when the
  // record file can't be opened.
  if (folder.has_parent_path() && folder.parent_path() != folder) make_private_folders(folder.parent_path());
  ::mkdir(folder.c_str(), 0700);
}

bool write_new_file(const std::filesystem::path& path, std::string_view text) {
  // Truncation clears what an interrupted write left behind, and O_NOFOLLOW makes the open fail if
  // the last path component is a symbolic link. The mode 0600 applies only when the file is
  // created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A write interrupted by a signal is retried, and a short write continues from `done`. Any
    // other failure leaves `done` below the full size.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // `close` runs first in the test, so the descriptor is released after a failed write too, and an
  // error reported on closing counts as failure.
  return ::close(fd) == 0 && done == text.size();
}

}  // namespace

// The first call fixes the folder for the life of the process. Later calls return false and change
// nothing.
bool set_folder(const std::filesystem::path& folder) {
  const std::lock_guard lock(folder_lock);
  if (record_folder) return false;
  record_folder = folder;
  return true;
}

std::optional<std::filesystem::path> folder() {
  const std::lock_guard lock(folder_lock);
  return record_folder;
}

// The result depends on the order of the two names, so callers must pass the roots sorted, as
// `record_file_in` does.
std::string record_name(std::string_view first, std::string_view second) {
  encodings::Sha256 digest;
  digest.update(first);
  // The zero byte separates the names: without it "ab" with "c" and "a" with "bc" would hash
  // alike. The explicit length is needed because a view made from the bare literal would be empty.
  digest.update(std::string_view("\0", 1));
  digest.update(second);
  const encodings::Sha256Bytes bytes = digest.finish();
  encodings::Sha256Bytes shown{};
  std::copy_n(bytes.begin(), NAME_BYTES, shown.begin());
  // The bytes past the first 16 are zero padding, and the cut to 32 digits removes them.
  return encodings::hex(shown).substr(0, 2 * NAME_BYTES) + ".json";
}

std::optional<RecordFile> record_file_in(const std::filesystem::path& records, const std::filesystem::path& left,
                                         const std::filesystem::path& right) {
  auto left_text = canonical_text(left);
  auto right_text = canonical_text(right);
  if (!left_text || !right_text) return std::nullopt;
  RecordFile file;
  // Left "/b" and right "/a" give `swapped` true and the roots "/a", "/b", the same record as when
  // the sides are exchanged. The comparison must come before the texts are moved out below.
  file.swapped = *right_text < *left_text;
  file.roots = file.swapped ? std::array{std::move(*right_text), std::move(*left_text)}
                            : std::array{std::move(*left_text), std::move(*right_text)};
  // Uses `file.roots` because the local texts have been moved from by now.
  file.path = records / record_name(file.roots[0], file.roots[1]);
  return file;
}

std::optional<RecordFile> record_file(const std::filesystem::path& left, const std::filesystem::path& right) {
  const auto records = folder();
  if (!records) return std::nullopt;
  return record_file_in(*records, left, right);
}

// Writes the members that `parse_record` requires. A file comes out as "a.txt":[5,"t1",5,"t2"],
// with sizes as bare numbers and times as strings.
std::string record_text(const Record& record) {
  std::string out = "{\"schema\":";
  value::append_json_string(out, record.schema);
  out += ",\"folders\":[";
  value::append_json_string(out, record.folders[0]);
  out += ',';
  value::append_json_string(out, record.folders[1]);
  out += "],\"files\":{";
  bool first = true;
  for (const auto& [key, file] : record.files) {
    if (!first) out += ',';
    first = false;
    value::append_json_string(out, key);
    out += ":[";
    out += std::to_string(file.first_size);
    out += ',';
    value::append_json_string(out, file.first_modified);
    out += ',';
    out += std::to_string(file.second_size);
    out += ',';
    value::append_json_string(out, file.second_modified);
    out += ']';
  }
  out += "}}";
  return out;
}

// One malformed part refuses the whole record, so a caller never gets half of the files. The
// schema is only read as text here; `read` compares its value.
std::expected<Record, errors::AppError> parse_record(std::string_view text) {
  auto parsed = domain::stored::parse_record_text(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const value::Object* object = parsed->if_object();
  if (object == nullptr) return std::unexpected(malformed("is not an object"));
  const value::Value* schema = object->get("schema");
  const value::Value* folders = object->get("folders");
  const value::Value* files = object->get("files");
  if (schema == nullptr || folders == nullptr || files == nullptr) return std::unexpected(malformed("misses a member"));
  Record record;
  auto schema_text = domain::read_string(*schema, "schema");
  if (!schema_text) return std::unexpected(std::move(schema_text.error()));
  record.schema = std::move(*schema_text);
  auto folder_texts = domain::read_strings(*folders, "folders");
  if (!folder_texts) return std::unexpected(std::move(folder_texts.error()));
  if (folder_texts->size() != 2) return std::unexpected(malformed("does not name two folders"));
  record.folders = {std::move((*folder_texts)[0]), std::move((*folder_texts)[1])};
  const value::Object* members = files->if_object();
  if (members == nullptr) return std::unexpected(malformed("holds files that are not an object"));
  for (const auto& [key, item] : *members) {
    auto file = remembered_file(item);
    if (!file) return std::unexpected(std::move(file.error()));
    record.files.emplace(key, std::move(*file));
  }
  return record;
}

// A missing, damaged or foreign record all come back as nothing. The roots are compared as well
// because the file name carries just part of a digest and cannot prove which folders it belongs
// to.
std::optional<Record> read(const RecordFile& file) {
  auto text = whole_file(file.path);
  if (!text) return std::nullopt;
  auto record = parse_record(*text);
  if (!record || record->schema != SCHEMA || record->folders != file.roots) return std::nullopt;
  return std::move(*record);
}

void write(const std::filesystem::path& path, const Record& record) {
  const std::string text = record_text(record);
  make_private_folders(path.parent_path());
  // The text goes to a neighbour file first and is then renamed over the record. Both are in one
  // folder, so the rename replaces the old record in one step, and a failed write leaves the old
  // one in place.
  std::filesystem::path unfinished = path;
  unfinished.replace_extension("unfinished");
  if (write_new_file(unfinished, text) && std::rename(unfinished.c_str(), path.c_str()) == 0) return;
  ::unlink(unfinished.c_str());
}

void remember_at(const RecordFile& file) {
  // A usable record is kept with its files. Otherwise an empty one is written, replacing an
  // unreadable one, and later `apply` calls fill it.
  if (read(file)) return;
  Record record;
  record.folders = file.roots;
  write(file.path, record);
}

void remember(const std::filesystem::path& left, const std::filesystem::path& right) {
  if (auto file = record_file(left, right)) remember_at(*file);
}

// Sets the states, then brings the record up to date, and returns whether the record changed and
// needs writing.
bool apply_to(Record& record, bool swapped, std::span<EntryRecord> entries, bool scan_complete, bool gitignore_off) {
  // Must run before the refresh: newly added files would raise the total that the missing count is
  // measured against.
  const Trust trust = deletion_trust(record, entries, scan_complete, gitignore_off);
  const std::vector<std::size_t> own = own_in_key_order(entries);
  // Every state comes from the record as it was read; the refresh follows.
  std::vector<std::optional<domain::FolderLastSync>> states(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    states[i] = state_of(record, entries, own, entries[i], trust, swapped);
  bool changed = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Also clears an older state when the entry has none now.
    entries[i].difference.last_sync = std::move(states[i]);
    auto file = identical_file(entries[i], swapped);
    if (!file) continue;
    auto [at, inserted] = record.files.try_emplace(entries[i].key, *file);
    // An equal entry doesn't count as a change, so a comparison that finds nothing new causes no
    // write.
    if (!inserted && at->second == *file) continue;
    if (!inserted) at->second = std::move(*file);
    changed = true;
  }
  // Forgets files that neither side lists any more. After an incomplete scan a missing key may
  // just not have been reached, so nothing is removed.
  if (scan_complete) {
    // Record and list are both in key order, so one forward pass matches them and `next` never
    // steps back. With "a", "b", "c" recorded and "a", "c" listed, "b" is erased.
    std::size_t next = 0;
    for (auto at = record.files.begin(); at != record.files.end();) {
      while (next < own.size() && entries[own[next]].key < at->first) ++next;
      if (next < own.size() && entries[own[next]].key == at->first) {
        ++at;
      } else {
        // `erase` returns the following position, which keeps the loop valid after the removal.
        at = record.files.erase(at);
        changed = true;
      }
    }
  }
  return changed;
}

void apply_at(const RecordFile& file, std::span<EntryRecord> entries, bool scan_complete, bool gitignore_off) {
  auto record = read(file);
  // Without a usable record the entries stay untouched and none is created; starting one is left
  // to `remember_at`.
  if (!record) return;
  if (apply_to(*record, file.swapped, entries, scan_complete, gitignore_off)) write(file.path, *record);
}

void apply(const std::filesystem::path& left, const std::filesystem::path& right, std::span<EntryRecord> entries,
           bool scan_complete, bool gitignore_off) {
  if (auto file = record_file(left, right)) apply_at(*file, entries, scan_complete, gitignore_off);
}

}  // namespace quorvel::comparison::folder::sync_record
