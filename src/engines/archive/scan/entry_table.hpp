#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/archive/plain_reason.hpp"
#include "formats/archive/compression/read_error.hpp"
#include "formats/warnings/source_warning.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

// One archive member's facts; its content is kept only as a digest.
struct ArchiveEntry {
  std::string kind;  // "file", "directory" or "symlink"
  std::optional<std::uint64_t> size;
  std::optional<std::string> sha256;
  std::optional<std::string> target;
  std::optional<std::uint32_t> permissions;
  bool encrypted = false;

  friend bool operator==(const ArchiveEntry&, const ArchiveEntry&) = default;
};

inline constexpr std::string_view kind_file = "file";
inline constexpr std::string_view kind_directory = "directory";
inline constexpr std::string_view kind_symlink = "symlink";

// Member path to entry, in byte order of the paths.
using EntryTable = std::map<std::string, ArchiveEntry>;

struct ScanResult {
  EntryTable entries;
  std::vector<warnings::SourceWarning> warnings;
};

using CancelCheck = std::function<bool()>;

// The safety limits of one scan; tests pass smaller ones.
struct ScanLimits {
  std::uint64_t entries = 1'000'000;
  std::uint64_t entry_bytes = 536'870'912'000;        // 500 GiB
  std::uint64_t archive_bytes = 10'995'116'277'760;   // 10 TiB
  std::size_t link_target_bytes = 32'768;
};

inline constexpr std::size_t hash_read_bytes = 262'144;

inline constexpr std::string_view too_many_entries_message = "The archive contains too many entries";
inline constexpr std::string_view entry_limit_message = "An archive entry exceeds the 500 GiB safety limit";
inline constexpr std::string_view archive_limit_message = "The archive expands beyond the 10 TiB safety limit";
inline constexpr std::string_view total_overflow_message = "The archive expands beyond the safe total size limit";

ArchiveEntry directory_entry();
ArchiveEntry file_entry(std::string digest, std::uint64_t size);
ArchiveEntry link_entry(std::string target);

// "Archive contains duplicate entry name {}; ..." for a path met twice: plain between two
// folders, else keyed by the path and the replaced entry's facts.
warnings::SourceWarning duplicate_entry_warning(const std::string& path, const ArchiveEntry& replaced,
                                                std::string_view new_kind);

// Enters a member; an empty path is dropped, and a repeated one replaces the entry before it with
// a warning.
void insert_archive_entry(EntryTable& entries, std::vector<warnings::SourceWarning>& warnings, const std::string& path,
                          ArchiveEntry entry);

// An error whose message is exactly the sentence.
errors::AppError limit_error(std::string_view sentence);

// The SHA-256 of the member's content in lowercase hex, read 256 KiB at a time against the limits:
// the declared size is checked before reading and the bytes produced while reading; `total` is
// the archive's running expanded total.
std::expected<std::string, errors::AppError> hash_reader(compression::ByteReader& reader, std::uint64_t declared_size,
                                                         std::uint64_t& total, const CancelCheck& cancelled,
                                                         const ScanLimits& limits = {});

// hash_reader keeping the condition of a reader's failure, for zip_stream_error.
std::expected<std::string, MemberFailure> hash_member(compression::ByteReader& reader, std::uint64_t declared_size,
                                                      std::uint64_t& total, const CancelCheck& cancelled,
                                                      const ScanLimits& limits = {});

// Counts a member's next `got` bytes against the member's allowance (`produced` so far) and the
// archive's (`total` so far); the failure names the allowance passed.
std::expected<void, MemberFailure> count_member_bytes(std::uint64_t got, std::uint64_t& produced, std::uint64_t& total,
                                                      const ScanLimits& limits);

// A link target: at most 32,768 bytes of UTF-8.
std::expected<std::string, errors::AppError> read_small_string(compression::ByteReader& reader,
                                                               const ScanLimits& limits = {});

// Whether the path, read from its folder, leads above it ("/" and "\" both separate).
bool climbs_out(std::string_view path);

}  // namespace quorvel::comparison::archive
