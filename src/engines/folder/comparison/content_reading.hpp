#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engines/folder/entry.hpp"
#include "base/encodings/sha256.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

using CancelCheck = std::function<bool()>;
using ByteCount = std::atomic<std::uint64_t>;
using Sha256 = encodings::Sha256Bytes;

// Files are read in buffers of at most this many bytes; pairs at least this large are read on
// both sides at once.
inline constexpr std::uint64_t read_buffer_limit = 4u << 20;
// Files at least this large may be read past the page cache.
inline constexpr std::uint64_t uncached_read_floor = 1u << 20;
// Each process-wide answer cache stops remembering at this many entries.
inline constexpr std::size_t answer_cache_limit = 300'000;
// Open calls in progress at once, however many threads read.
inline constexpr int opening_limit = 4;

// Which side of a pair failed, "left" or "right", and why.
struct PairFailure {
  std::string side;
  errors::AppError error;
};

// None: the two files hold the same bytes; else the first differing byte, counted from 1.
using PairAnswer = std::optional<std::uint64_t>;

// An open regular file, closed when dropped, with the version its status named when opened.
class OpenFile {
 public:
  OpenFile(int fd, const HashCacheKey& key) noexcept : fd_(fd), key_(key) {}
  OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), key_(other.key_) {}
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile();
  int fd() const noexcept { return fd_; }
  const HashCacheKey& key() const noexcept { return key_; }

 private:
  int fd_;
  HashCacheKey key_;
};

// The system's read call, or a stand-in that tests make fail.
using ReadCall = ssize_t (*)(int, void*, std::size_t);

// Fills the buffer until it is full or the file ends: the count, or the failed read's errno.
std::expected<std::size_t, int> fill(ReadCall read_call, int fd, std::span<char> buffer);

// Opens a path for reading with at most four open calls in progress at once. It never waits on
// a pipe, and only a regular file is handed back.
std::expected<OpenFile, errors::AppError> open_few_at_once(const std::string& path);

// Every byte of a regular file, opened as open_few_at_once does; none on any failure.
std::optional<std::string> read_whole_file(const std::string& path);

// The error of a file whose identity moved while it was read.
errors::AppError changed_while_compared(std::string_view path);

// Whether the open file is still the version `key` names.
std::expected<void, errors::AppError> check_unchanged(std::string_view path, const OpenFile& file,
                                                      const HashCacheKey& key);

// Switches a large file that is mostly not in memory to reads past the page cache.
void read_past_file_cache(const OpenFile& file, std::uint64_t size);

std::optional<std::string> cached_hash(const HashCacheKey& key);
void keep_hash(const HashCacheKey& key, const Sha256& digest);
void remember_pair(std::pair<HashCacheKey, HashCacheKey> keys, PairAnswer answer);

// The SHA-256 of a file in lower-case hexadecimal, from the cache when `use_cache` finds it.
std::expected<std::string, errors::AppError> hash_file_with_cache(const std::string& path, const CancelCheck& cancelled,
                                                                  bool use_cache, ByteCount* bytes,
                                                                  ReadCall read_call = nullptr);

// The digest of one side's entry: recorded for an archive member or a snapshot entry, else cached
// or computed.
std::expected<std::string, errors::AppError> entry_hash_counting(const Entry& entry, const CancelCheck& cancelled,
                                                                 ByteCount* bytes);

std::expected<std::pair<std::string, std::string>, PairFailure> hashes_of_both(const Entry& left, const Entry& right,
                                                                               const CancelCheck& cancelled,
                                                                               ByteCount* bytes);

// Equal sizes, both files on disk and neither digest cached.
bool can_read_together(const Entry& left, const Entry& right);

// Both files read side by side up to the first differing byte.
std::expected<PairAnswer, PairFailure> read_together(const Entry& left, const Entry& right, const CancelCheck& cancelled,
                                                     ByteCount& bytes, ReadCall read_call = nullptr);

// Reads two files side by side, as read_together reads a pair, and keeps the answer for the two
// files as they are: read_together then finds it for entries that name them unchanged. The right
// file is the entry `right_name` of the open folder `right_folder`, a link not followed
// (`right_path` names it in errors). Anything that fails leaves nothing kept.
void read_ahead(const std::string& left_path, int right_folder, const std::string& right_name,
                const std::string& right_path, const CancelCheck& cancelled);

// Opens a folder below the open folder `root` for its entries to be opened from, following no
// link and not leaving `root`, waiting for one of the few open slots as file opens do.
std::expected<int, errors::AppError> open_folder_few_at_once(int root, const std::string& relative);

}  // namespace quorvel::comparison::folder
