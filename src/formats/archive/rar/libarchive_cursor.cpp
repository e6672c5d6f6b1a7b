/*
 * Decodes compressed RAR members through libarchive, which is loaded at run time. The caller's
 * member table and libarchive's own walk over the headers run side by side, matched by ordinal,
 * and name, size and type are compared before any data is passed on. The first decode opens the
 * archive, from memory or from its volume paths. The walk goes forward only, so members must be
 * asked for in rising order; skipped ones are passed over. Library messages are sorted into error
 * kinds by their wording.
 */
#include "formats/archive/rar/libarchive_cursor.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <string>

#include "base/platform/shared_library.hpp"

namespace quorvel::comparison::rar {

namespace {

// Shared by each case where the header walk and the member table disagree: a member already
// passed, no header left, or different properties.
constexpr std::string_view mismatch_message = "RAR extraction metadata did not match its member table";
// 256 KiB, used both as the block size for reading the volumes and as the size of the output
// buffer.
constexpr std::size_t read_size = 262'144;

// libarchive is opened on the first compressed member, not at start: it and the libraries it
// brings would cost every command otherwise. The headers still give the types, so each pointer
// keeps the library's own signature.
struct ArchiveLibrary {
  decltype(&::archive_entry_filetype) archive_entry_filetype = nullptr;
  decltype(&::archive_entry_pathname_utf8) archive_entry_pathname_utf8 = nullptr;
  decltype(&::archive_entry_size) archive_entry_size = nullptr;
  decltype(&::archive_entry_size_is_set) archive_entry_size_is_set = nullptr;
  decltype(&::archive_error_string) archive_error_string = nullptr;
  decltype(&::archive_read_data) archive_read_data = nullptr;
  decltype(&::archive_read_free) archive_read_free = nullptr;
  decltype(&::archive_read_new) archive_read_new = nullptr;
  decltype(&::archive_read_next_header) archive_read_next_header = nullptr;
  decltype(&::archive_read_open_filenames) archive_read_open_filenames = nullptr;
  decltype(&::archive_read_open_memory) archive_read_open_memory = nullptr;
  decltype(&::archive_read_support_format_rar) archive_read_support_format_rar = nullptr;
  decltype(&::archive_read_support_format_rar5) archive_read_support_format_rar5 = nullptr;
  // Empty once loaded; else why not, as the member's failure.
  std::string failure;
};

const ArchiveLibrary& libarchive() {
  return platform::library_table<ArchiveLibrary>("libarchive.so.13", [](const auto& bind, ArchiveLibrary& t) {
    // Each string must name the same function as the field beside it. The field supplies the
    // signature and the string the symbol, and the compiler cannot compare the two.
    bind("archive_entry_filetype", t.archive_entry_filetype);
    bind("archive_entry_pathname_utf8", t.archive_entry_pathname_utf8);
    bind("archive_entry_size", t.archive_entry_size);
    bind("archive_entry_size_is_set", t.archive_entry_size_is_set);
    bind("archive_error_string", t.archive_error_string);
    bind("archive_read_data", t.archive_read_data);
    bind("archive_read_free", t.archive_read_free);
    bind("archive_read_new", t.archive_read_new);
    bind("archive_read_next_header", t.archive_read_next_header);
    bind("archive_read_open_filenames", t.archive_read_open_filenames);
    bind("archive_read_open_memory", t.archive_read_open_memory);
    bind("archive_read_support_format_rar", t.archive_read_support_format_rar);
    bind("archive_read_support_format_rar5", t.archive_read_support_format_rar5);
  });
}

// Builds an error from the message last set on the handle, so it must be called before another
// library call replaces that message.
Error library_error(struct archive* a, std::string_view entry) {
  const char* text = libarchive().archive_error_string(a);
  // The message may be null, which a std::string cannot be built from.
  const std::string said = text ? text : "the archive could not be decoded";
  Error::Kind kind = Error::Kind::Other;
  // The first match wins: a message that speaks of both a CRC and truncation counts as a checksum
  // failure.
  if (said.find("CRC") != std::string::npos || said.find("checksum") != std::string::npos) kind = Error::Kind::Checksum;
  else if (said.find("Truncated") != std::string::npos || said.find("truncated") != std::string::npos ||
           said.find("Premature end") != std::string::npos)
    kind = Error::Kind::Truncated;
  else if (said.find("nsupported") != std::string::npos) kind = Error::Kind::Unsupported;
  if (kind == Error::Kind::Checksum) return Error{kind, "invalid checksum", std::string(entry)};
  if (kind == Error::Kind::Truncated) return Error{Error::Kind::EntryCutShort, "unexpected end of archive", std::string(entry)};
  if (kind == Error::Kind::Unsupported) return Error{kind, "unsupported compression method", std::string(entry)};
  return Error{kind, said, std::string(entry)};
}

// Brings names to one form for comparison: "dir\sub\" becomes "dir/sub".
std::string slashed(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  while (name.ends_with('/')) name.pop_back();
  return name;
}

}  // namespace

// One open pass over the archive. The handle and the header count belong together, since
// libarchive cannot step back to an earlier member.
struct LibarchiveCursor::State {
  struct archive* a = nullptr;
  std::vector<std::string> paths;
  std::size_t next = 0;  // ordinal of the next header libarchive gives
  ~State() {
    if (a) libarchive().archive_read_free(a);
  }
};

LibarchiveCursor::LibarchiveCursor(const std::vector<Volume>& volumes) : volumes_(volumes) {}
// Defined here, where State is complete, because its owning pointer needs the full type to delete
// it.
LibarchiveCursor::~LibarchiveCursor() = default;

std::expected<void, Error> LibarchiveCursor::open() {
  const ArchiveLibrary& l = libarchive();
  if (!l.failure.empty()) return std::unexpected(Error{Error::Kind::Other, l.failure, {}});
  state_ = std::make_unique<State>();
  state_->a = l.archive_read_new();
  if (!state_->a) return std::unexpected(Error{Error::Kind::Other, "out of memory", {}});
  l.archive_read_support_format_rar(state_->a);
  l.archive_read_support_format_rar5(state_->a);
  int status = ARCHIVE_FATAL;
  // Only a single volume can be read from memory. The bytes are not copied by libarchive, so they
  // must stay in place while the handle reads them.
  if (volumes_.size() == 1 && volumes_.front().held_bytes()) {
    const auto bytes = *volumes_.front().held_bytes();
    status = l.archive_read_open_memory(state_->a, bytes.data(), bytes.size());
  } else {
    std::vector<const char*> names;
    for (const auto& v : volumes_) state_->paths.push_back(v.path().string());
    // Runs after all paths are stored: a growing vector moves its strings, and the characters of
    // short ones move along, which would leave earlier pointers dangling.
    for (const auto& p : state_->paths) names.push_back(p.c_str());
    // The null pointer marks the end of the list for libarchive.
    names.push_back(nullptr);
    status = l.archive_read_open_filenames(state_->a, names.data(), read_size);
  }
  if (status != ARCHIVE_OK) return std::unexpected(library_error(state_->a, {}));
  return {};
}

std::expected<void, Error> LibarchiveCursor::decode(const Member& member, Sink& sink) {
  if (!state_)
    if (auto opened = open(); !opened) return opened;
  const ArchiveLibrary& l = libarchive();
  // The header of this member has already been read, and the walk cannot return to it.
  if (member.ordinal < state_->next) return std::unexpected(Error{Error::Kind::Other, std::string(mismatch_message), {}});
  struct archive_entry* entry = nullptr;
  while (true) {
    // Asking for the next header also skips data of the previous member that was not read.
    const int status = l.archive_read_next_header(state_->a, &entry);
    if (status == ARCHIVE_EOF) return std::unexpected(Error{Error::Kind::Other, std::string(mismatch_message), {}});
    // A warning still comes with a usable header; only the graver statuses below it stop the walk.
    if (status < ARCHIVE_WARN) return std::unexpected(library_error(state_->a, member.name));
    // With next at 2 and ordinal 4, headers 2, 3 and 4 are read and next ends at 5. It counts the
    // matching header too.
    if (state_->next++ == member.ordinal) break;
  }
  const char* name = l.archive_entry_pathname_utf8(entry);
  // A name or size that libarchive does not give cannot be compared and is let through.
  const bool same_name = !name || slashed(name) == slashed(member.name);
  const bool same_size = !l.archive_entry_size_is_set(entry) ||
                         static_cast<std::uint64_t>(l.archive_entry_size(entry)) == member.size;
  // Only regular files are decoded; a directory or link at this ordinal means the two lists have
  // drifted apart.
  if (!same_name || !same_size || l.archive_entry_filetype(entry) != AE_IFREG)
    return std::unexpected(Error{Error::Kind::Other, std::string(mismatch_message), {}});
  std::string buffer(read_size, '\0');
  std::uint64_t total = 0;
  while (true) {
    const la_ssize_t n = l.archive_read_data(state_->a, buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(library_error(state_->a, member.name));
    // Zero marks the end of the member's data.
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Checked before writing, so the sink never receives more than the size in the member table.
    if (total > member.size) return std::unexpected(Error{Error::Kind::SizeOverflow, "output size overflow", member.name});
    // A failure of the sink ends the decoding and is returned as it is.
    if (auto w = sink.write({buffer.data(), static_cast<std::size_t>(n)}); !w) return w;
  }
  // Too few bytes are noticed only here, after the sink already has them, so the caller must not
  // treat its output as complete before this returns success.
  if (total != member.size) return std::unexpected(Error{Error::Kind::EntryCutShort, "unexpected end of archive", member.name});
  return {};
}

}  // namespace quorvel::comparison::rar
