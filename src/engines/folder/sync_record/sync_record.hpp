#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engines/folder/content/content_search.hpp"
#include "base/errors/app_error.hpp"

// What a pair of folders synchronized both ways looked like when they were last alike, so that a
// later comparison can tell which side changed since.
namespace quorvel::comparison::folder::sync_record {

inline constexpr std::string_view SCHEMA = "quorvel/sync-record";
inline constexpr std::string_view RECORDS_FOLDER = "sync-records";

// The process-wide record folder: set at most once (a later call is ignored and answers false).
// While it is unset nothing here reads, writes or applies a record.
bool set_folder(const std::filesystem::path& folder);
std::optional<std::filesystem::path> folder();

// Where the record of one pair lives: the canonical folder texts, the byte-wise smaller first,
// and whether that put the right folder first.
struct RecordFile {
  std::filesystem::path path;
  std::array<std::string, 2> roots;
  bool swapped = false;
};

// One remembered file: its size and modification text in the first and in the second folder of
// the record.
struct RememberedFile {
  std::uint64_t first_size = 0;
  std::string first_modified;
  std::uint64_t second_size = 0;
  std::string second_modified;
  friend bool operator==(const RememberedFile&, const RememberedFile&) = default;
};

struct Record {
  std::string schema{SCHEMA};
  std::array<std::string, 2> folders;
  // Keyed by the comparison's relative path, in byte order.
  std::map<std::string, RememberedFile> files;
  friend bool operator==(const Record&, const Record&) = default;
};

// "<32 hex digits>.json": the first 16 bytes of the SHA-256 of both texts with a NUL between.
std::string record_name(std::string_view first, std::string_view second);
// None when the record folder is unset or a folder cannot be made canonical.
std::optional<RecordFile> record_file(const std::filesystem::path& left, const std::filesystem::path& right);
// The same within a given record folder.
std::optional<RecordFile> record_file_in(const std::filesystem::path& records, const std::filesystem::path& left,
                                         const std::filesystem::path& right);

// The record's text with no white space at all; its reading, which refuses a missing, repeated or
// wrongly kinded member and anything but white space after the object (other members are
// skipped). Neither checks the schema or the folders.
std::string record_text(const Record& record);
std::expected<Record, errors::AppError> parse_record(std::string_view text);

// The pair's record, or none when it cannot be read, is malformed or belongs to other folders.
std::optional<Record> read(const RecordFile& file);
// Best effort through "<name>.unfinished" and a rename; reports nothing.
void write(const std::filesystem::path& path, const Record& record);
// Makes sure the pair has a record (an empty one replaces an unreadable or foreign file).
void remember(const std::filesystem::path& left, const std::filesystem::path& right);
void remember_at(const RecordFile& file);

// Gives the added, removed and changed entries their state per side since the last two-way
// synchronization, then refreshes the record from the entries identical now. `entries` holds the
// folder's own entries in byte order of their keys, then archive members.
void apply(const std::filesystem::path& left, const std::filesystem::path& right,
           std::span<folder_content::EntryRecord> entries, bool scan_complete, bool gitignore_off);
void apply_at(const RecordFile& file, std::span<folder_content::EntryRecord> entries, bool scan_complete,
              bool gitignore_off);
// The states and the refresh on a record in memory; true when the record changed and is to be
// written again.
bool apply_to(Record& record, bool swapped, std::span<folder_content::EntryRecord> entries, bool scan_complete,
              bool gitignore_off);

}  // namespace quorvel::comparison::folder::sync_record
