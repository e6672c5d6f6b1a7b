#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

// What text recognition keeps in memory: texts by file identity and page, for the process.
namespace quorvel::comparison::ocr {

// Remembered text is let grow to this many bytes; the cache is then emptied in one step.
inline constexpr std::uint64_t MEMORY_LIMIT = 33'554'432;
// The page key of an image file's one image; PDF pages are keyed by their index from 0.
inline constexpr std::uint64_t IMAGE_PAGE = std::numeric_limits<std::uint64_t>::max();

// What makes two calls see the same file: a changed file gets a new identity.
struct FileIdentity {
  // Canonical and absolute, or as given when it cannot be made so.
  std::filesystem::path path;
  std::optional<std::timespec> modified;
  std::uint64_t size = 0;

  // None when the file's metadata cannot be read (links followed).
  static std::optional<FileIdentity> of(const std::filesystem::path& path);
  friend bool operator==(const FileIdentity& a, const FileIdentity& b);
};

// A copy of the text remembered for the page of the file, or none.
std::optional<std::string> cached(const FileIdentity& identity, std::uint64_t page);
// Keeps a copy; a text for the same page of the same file is replaced.
void remember(const FileIdentity& identity, std::uint64_t page, std::string text);

// Bytes remembered since the cache was last emptied (replaced texts still counted).
std::uint64_t remembered_bytes();
// Empties the cache (for tests, which share the process's one cache).
void forget_everything();

// Names the recognition settings and the system that made a record: records of another are not used.
std::string recognizer_version();

}  // namespace quorvel::comparison::ocr
