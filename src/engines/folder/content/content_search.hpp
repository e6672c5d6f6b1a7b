#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/folder_entry.hpp"

namespace re2 {
class RE2;
}

namespace quorvel::comparison::folder_content {

// One record of a finished folder comparison as the listing sees it.
struct EntryRecord {
  domain::FolderEntryDifference difference;
  // The listing path: the relative path; for an archive member, the archive's listing path, "!/"
  // and the member's path.
  std::string key;
  // For an archive member, the byte length of the archive's listing path.
  std::optional<std::size_t> archive_key_length;
};

// The last content search of a kept comparison: its text and the records whose files held it.
struct FoundContent {
  std::string text;
  std::shared_ptr<const std::set<std::size_t>> found;
};

// Files are read in chunks of at most this many bytes.
inline constexpr std::size_t chunk_limit = 8u << 20;

// The content pattern of a search text: the text matched literally, ignoring case. None when
// the matcher refuses it.
std::unique_ptr<re2::RE2> content_pattern(std::string_view containing);
std::size_t carry_length(std::string_view containing);

// Whether the pattern matches somewhere in the file (UTF-16 with a byte-order mark is decoded
// first). Regular files only; never waits on a pipe. `chunk` is the read size cap (tests).
bool file_contains(const std::filesystem::path& path, const re2::RE2& pattern, std::size_t carry,
                   std::size_t chunk = chunk_limit);

// The same over bytes in memory, fed in pieces of `chunk` bytes (fuzzing compares it with the
// whole buffer).
bool bytes_contain(std::string_view bytes, const re2::RE2& pattern, std::size_t carry, std::size_t chunk);

// The indices of the records whose left or right file holds the pattern, on the shared pool.
std::set<std::size_t> entries_containing(std::span<const EntryRecord> records, const std::filesystem::path& left_root,
                                         const std::filesystem::path& right_root, const re2::RE2& pattern,
                                         std::size_t carry);

}  // namespace quorvel::comparison::folder_content
