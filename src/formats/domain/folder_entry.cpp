/*
 * Writes a folder comparison entry as a keyed record and reads such a record back. Two spelling
 * tables serve both directions for the status and kind words. Writing goes through RecordWriter in
 * a fixed key order, with small helpers building the nested records. Reading chains take calls
 * with &&, so the first member that fails stops the chain and its error becomes the result of the
 * whole entry. A member added to the entry has to be handled in both to_value and the readers, or
 * it is lost on the way through a record.
 */
#include "formats/domain/folder_entry.hpp"

#include "formats/domain/record_reading.hpp"

namespace quorvel::domain {

using value::Value;

namespace {

// These words are both written and matched when reading, so changing one also stops records
// holding the old word from being read. A new status needs a row here before its word can be read.
constexpr std::pair<std::string_view, FolderDifferenceType> DIFFERENCE_TYPES[] = {
    {"identical", FolderDifferenceType::Identical},       {"changed", FolderDifferenceType::Changed},
    {"added", FolderDifferenceType::Added},               {"removed", FolderDifferenceType::Removed},
    {"typeConflict", FolderDifferenceType::TypeConflict}, {"unverified", FolderDifferenceType::Unverified},
    {"unreadable", FolderDifferenceType::Unreadable},     {"containsChanges", FolderDifferenceType::ContainsChanges},
};

constexpr std::pair<std::string_view, EntryKind> ENTRY_KINDS[] = {
    {"file", EntryKind::File},
    {"directory", EntryKind::Directory},
    {"symlink", EntryKind::Symlink},
    {"other", EntryKind::Other},
};

// Linear search by exact, case-sensitive match, so "File" or an empty text gives nothing. The
// table is taken as an array reference so that its length is deduced. Inside the loop, the name
// spelling is the row's text and hides the function of that name.
template <typename E, std::size_t N>
std::optional<E> from_spelling(std::string_view text, const std::pair<std::string_view, E> (&table)[N]) noexcept {
  for (const auto& [spelling, variant] : table)
    if (spelling == text) return variant;
  return std::nullopt;
}

// An absent kind becomes an empty text rather than null, because "entryType" is a required string
// when read. read_kinds turns the empty text back into an absent kind.
Value kind_value(const std::optional<EntryKind>& kind) {
  return Value(std::string(kind ? spelling(*kind) : std::string_view()));
}

// Every member but the message is required by read_archive_contents, so they are written even when
// zero or false. The message key is left out altogether when there is none.
Value archive_contents_value(const FolderArchiveContents& a) {
  return RecordWriter()
      .put("state", Value(a.state))
      .put("sameContents", Value(a.same_contents))
      .put("entries", Value(a.entries))
      .put("differences", Value(a.differences))
      .put("listed", Value(a.listed))
      .put_if_set("message", a.message)
      .done();
}

Value contained_value(const FolderContained& c) {
  return RecordWriter()
      .put("files", Value(c.files))
      .put("differences", Value(c.differences))
      .put("leftSize", Value(c.left_size))
      .put("rightSize", Value(c.right_size))
      .done();
}

Value similar_peer_value(const FolderSimilarPeer& p) {
  return RecordWriter().put("path", Value(p.path)).put("similarity", Value(p.similarity)).done();
}

Value last_sync_value(const FolderLastSync& s) {
  return RecordWriter().put("left", Value(s.left)).put("right", Value(s.right)).done();
}

}  // namespace

std::string_view spelling(FolderDifferenceType type) noexcept {
  return enum_spelling<FolderDifferenceType>(type, DIFFERENCE_TYPES);
}

std::string_view spelling(EntryKind kind) noexcept { return enum_spelling<EntryKind>(kind, ENTRY_KINDS); }

std::optional<FolderDifferenceType> folder_difference_type_from_spelling(std::string_view text) noexcept {
  return from_spelling(text, DIFFERENCE_TYPES);
}

std::optional<EntryKind> entry_kind_from_spelling(std::string_view text) noexcept {
  return from_spelling(text, ENTRY_KINDS);
}

Value to_value(const FolderEntryDifference& e) {
  // Counts how many of the given optionals hold a value; the fold starts from zero, so the sum is
  // a std::size_t.
  const auto set = [](const auto&... members) { return (std::size_t{0} + ... + (members ? 1u : 0u)); };
  // The 17 stands for the keys written on every entry, null or not. The ten optionals listed here
  // add one each only when set, so the count runs from 17 for a bare entry to 27 for a full one.
  // Adding or removing a written member means adjusting this sum as well.
  RecordWriter w(17 + set(e.left_entry_type, e.right_entry_type, e.left_version, e.right_version, e.archive_path,
                          e.archive_contents, e.contained, e.similar_peer, e.moved_folder_peer, e.last_sync));
  // The order of these calls is the order of the keys in the record. Members written with
  // put_or_null keep their key and hold null when unset, while those with put_if_set leave the key
  // out.
  w.put("relativePath", Value(e.relative_path))
      .put_or_null("leftRelativePath", e.left_relative_path)
      .put_or_null("rightRelativePath", e.right_relative_path)
      .put("differenceType", Value(std::string(spelling(e.difference_type))))
      .put("entryType", kind_value(e.entry_type));
  // The side kinds are written only when known, so kind_value never produces its empty text for
  // them; only "entryType" can be empty.
  if (e.left_entry_type) w.put("leftEntryType", kind_value(e.left_entry_type));
  if (e.right_entry_type) w.put("rightEntryType", kind_value(e.right_entry_type));
  w.put_or_null("leftSize", e.left_size)
      .put_or_null("rightSize", e.right_size)
      .put_or_null("leftModified", e.left_modified)
      .put_or_null("rightModified", e.right_modified)
      .put_or_null("leftHash", e.left_hash)
      .put_or_null("rightHash", e.right_hash)
      .put_or_null("leftTarget", e.left_target)
      .put_or_null("rightTarget", e.right_target)
      .put_or_null("leftFingerprint", e.left_fingerprint)
      .put_or_null("rightFingerprint", e.right_fingerprint)
      .put_if_set("leftVersion", e.left_version)
      .put_if_set("rightVersion", e.right_version)
      .put_or_null("movePeerPath", e.move_peer_path)
      .put("description", Value(e.description))
      .put_if_set("archivePath", e.archive_path);
  // The nested helpers take a plain record, so each optional is tested before it is dereferenced.
  // An unset one leaves no key at all.
  if (e.archive_contents) w.put("archiveContents", archive_contents_value(*e.archive_contents));
  if (e.contained) w.put("contained", contained_value(*e.contained));
  if (e.similar_peer) w.put("similarPeer", similar_peer_value(*e.similar_peer));
  w.put_if_set("movedFolderPeer", e.moved_folder_peer);
  if (e.last_sync) w.put("lastSync", last_sync_value(*e.last_sync));
  return w.done();
}

namespace {

// Unwraps one read into a field; the caller returns the error when this gives false.
template <typename T, typename Field>
bool take(Read<T>&& read, Field& field, std::optional<errors::AppError>& error) {
  // On failure the field keeps its earlier value and error is filled. A false result therefore
  // guarantees that error holds something, which the callers rely on when they dereference it.
  if (!read) {
    error = std::move(read.error());
    return false;
  }
  // The field's type is a separate template parameter, so the value read may be of another type as
  // long as it can be assigned to the field.
  field = std::move(*read);
  return true;
}

Read<FolderArchiveContents> read_archive_contents(const Value& v) {
  auto r = RecordReader::of(v, "archiveContents");
  if (!r) return std::unexpected(std::move(r.error()));
  FolderArchiveContents a;
  std::optional<errors::AppError> error;
  // The && chain stops at the first failure, so later members are not read and cannot overwrite
  // the error. With both "state" and "listed" missing, the error is the one for "state".
  if (take(r->required_string("state"), a.state, error) && take(r->required_bool("sameContents"), a.same_contents, error) &&
      take(r->required_u64("entries"), a.entries, error) && take(r->required_u64("differences"), a.differences, error) &&
      take(r->required_u64("listed"), a.listed, error) && take(r->optional_string("message"), a.message, error)) {
    return a;
  }
  // Reached only after a take returned false, so error is set here.
  return std::unexpected(std::move(*error));
}

Read<FolderContained> read_contained(const Value& v) {
  auto r = RecordReader::of(v, "contained");
  if (!r) return std::unexpected(std::move(r.error()));
  FolderContained c;
  std::optional<errors::AppError> error;
  if (take(r->required_u64("files"), c.files, error) && take(r->required_u64("differences"), c.differences, error) &&
      take(r->required_u64("leftSize"), c.left_size, error) && take(r->required_u64("rightSize"), c.right_size, error)) {
    return c;
  }
  return std::unexpected(std::move(*error));
}

Read<FolderSimilarPeer> read_similar_peer(const Value& v) {
  auto r = RecordReader::of(v, "similarPeer");
  if (!r) return std::unexpected(std::move(r.error()));
  FolderSimilarPeer p;
  std::optional<errors::AppError> error;
  // Read at full width first, since the field is a single byte and the range has to be checked
  // before narrowing.
  std::uint64_t similarity = 0;
  if (!take(r->required_string("path"), p.path, error) || !take(r->required_u64("similarity"), similarity, error)) {
    return std::unexpected(std::move(*error));
  }
  // The bound is what the byte can hold. Without this check the cast would wrap, turning 256 into
  // 0 and 300 into 44.
  if (similarity > 255) return std::unexpected(r->member_error("similarity", "must be an integer from 0 to 255"));
  p.similarity = static_cast<std::uint8_t>(similarity);
  return p;
}

Read<FolderLastSync> read_last_sync(const Value& v) {
  auto r = RecordReader::of(v, "lastSync");
  if (!r) return std::unexpected(std::move(r.error()));
  FolderLastSync s;
  std::optional<errors::AppError> error;
  if (take(r->required_string("left"), s.left, error) && take(r->required_string("right"), s.right, error)) return s;
  return std::unexpected(std::move(*error));
}

// Fills the text members that may be missing or null from one table of keys and field addresses.
// The addresses point into the caller's entry and are used only during this call. On a failure the
// fields already read stay filled, which does no harm because read_folder_entry then drops the
// entry.
bool read_optional_texts(const RecordReader& r, FolderEntryDifference& e, std::optional<errors::AppError>& error) {
  const std::pair<const char*, std::optional<std::string>*> texts[] = {
      {"leftRelativePath", &e.left_relative_path}, {"rightRelativePath", &e.right_relative_path},
      {"leftModified", &e.left_modified},          {"rightModified", &e.right_modified},
      {"leftHash", &e.left_hash},                  {"rightHash", &e.right_hash},
      {"leftTarget", &e.left_target},              {"rightTarget", &e.right_target},
      {"leftFingerprint", &e.left_fingerprint},    {"rightFingerprint", &e.right_fingerprint},
      {"leftVersion", &e.left_version},            {"rightVersion", &e.right_version},
      {"movePeerPath", &e.move_peer_path},         {"archivePath", &e.archive_path},
      {"movedFolderPeer", &e.moved_folder_peer}};
  for (const auto& [key, field] : texts) {
    if (!take(r.optional_string(key), *field, error)) return false;
  }
  return true;
}

// Binds the kind table and the label used for it, giving optional_with a reader that takes just
// the value.
Read<EntryKind> read_kind(const Value& v) { return read_enum<EntryKind>(v, ENTRY_KINDS, "folder entry kind"); }

// The entry's kind words; an empty "entryType" stands for an entry on neither side.
bool read_kinds(const RecordReader& r, FolderEntryDifference& e, std::optional<errors::AppError>& error) {
  std::string kind;
  if (!take(r.required_string("entryType"), kind, error)) return false;
  // An empty text skips the lookup and leaves entry_type unset, matching what kind_value writes.
  // Any other text must be a known kind, so "folder" is refused while "directory" is accepted.
  if (!kind.empty()) {
    e.entry_type = entry_kind_from_spelling(kind);
    if (!e.entry_type) {
      error = r.member_error("entryType", "is not an entry kind");
      return false;
    }
  }
  return take(r.optional_with("leftEntryType", read_kind), e.left_entry_type, error) &&
         take(r.optional_with("rightEntryType", read_kind), e.right_entry_type, error);
}

// A missing or null member leaves its field unset. One that is present must read completely, since
// an error inside it, such as a "contained" without "files", fails the whole entry.
bool read_nested(const RecordReader& r, FolderEntryDifference& e, std::optional<errors::AppError>& error) {
  return take(r.optional_with("archiveContents", read_archive_contents), e.archive_contents, error) &&
         take(r.optional_with("contained", read_contained), e.contained, error) &&
         take(r.optional_with("similarPeer", read_similar_peer), e.similar_peer, error) &&
         take(r.optional_with("lastSync", read_last_sync), e.last_sync, error);
}

}  // namespace

Read<FolderEntryDifference> read_folder_entry(const Value& object) {
  auto r = RecordReader::of(object, "folder entry");
  if (!r) return std::unexpected(std::move(r.error()));
  FolderEntryDifference e;
  std::optional<errors::AppError> error;
  // The chain's order decides which error is reported when several members are bad: the path,
  // status and kinds come before the description, sizes, other texts and nested records. The
  // unread side is not read, so it stays at Neither.
  bool ok = take(r->required_string("relativePath"), e.relative_path, error) &&
            take(r->required_enum<FolderDifferenceType>("differenceType", DIFFERENCE_TYPES), e.difference_type,
                 error) &&
            read_kinds(*r, e, error) &&
            take(r->required_string("description"), e.description, error) &&
            take(r->optional_u64("leftSize"), e.left_size, error) &&
            take(r->optional_u64("rightSize"), e.right_size, error) && read_optional_texts(*r, e, error) &&
            read_nested(*r, e, error);
  // ok is false only when a take failed, directly or inside a helper, and each of those paths
  // fills error.
  if (!ok) return std::unexpected(std::move(*error));
  return e;
}

// An empty array gives an empty list, while a value that is not an array is an error. Entries keep
// their array order, and the first bad one ends the read and discards those already collected.
Read<std::vector<FolderEntryDifference>> read_folder_entries(const Value& differences) {
  const value::Array* items = differences.if_array();
  if (items == nullptr) return std::unexpected(read_error("the folder entries must be an array"));
  std::vector<FolderEntryDifference> out;
  out.reserve(items->size());
  for (const Value& item : *items) {
    auto entry = read_folder_entry(item);
    if (!entry) return std::unexpected(std::move(entry.error()));
    out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace quorvel::domain
