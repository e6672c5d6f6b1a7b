/*
 * Tells whether files hold the same bytes, by hashing each one or by reading two side by side up
 * to the first difference, and remembers both kinds of answer for the whole process. Entries whose
 * identity is known are looked up first. On a miss the file is opened in one of a limited number
 * of slots, and the status of the open descriptor becomes its key. After the reading a second
 * status must give the same key before an answer is kept, which ties each remembered answer to the
 * file as it was read.
 */
#include "engines/folder/comparison/content_reading.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include "base/encodings/sha256.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/platform/file_system.hpp"
#include "base/platform/sync_calls.hpp"
#include "base/threads/semaphore.hpp"

namespace quorvel::comparison::folder {

namespace {

constexpr auto CHANGED_WHILE_COMPARED = "{} changed while it was being compared; rescan to compare it again";
constexpr std::string_view NO_ARCHIVE_CONTENT = "The archive entry has no content to compare";

// Mixes in all the fields one after another, so two states of one inode that differ only in size
// or change time usually get different hashes.
struct KeyHash {
  std::size_t operator()(const HashCacheKey& key) const noexcept {
    std::size_t h = std::hash<std::uint64_t>{}(key.inode);
    for (std::uint64_t part : {key.size, static_cast<std::uint64_t>(key.device), static_cast<std::uint64_t>(key.changed_seconds),
                               static_cast<std::uint64_t>(key.changed_nanoseconds)})
      h ^= std::hash<std::uint64_t>{}(part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

// The result depends on the order of the two keys, so lookups and insertions must both pass the
// pair through ordered() first.
struct PairHash {
  std::size_t operator()(const std::pair<HashCacheKey, HashCacheKey>& keys) const noexcept {
    return KeyHash{}(keys.first) * 31 + KeyHash{}(keys.second);
  }
};

// A map the whole process shares, bounded: once full, new answers are not remembered. Every
// pair a comparison reads asks it, from many threads at once, so it is split in shards by key
// hash, each under its own lock; one count across the shards keeps the limit exact.
template <typename Key, typename Value, typename Hash>
class AnswerCache {
 public:
  std::optional<Value> find(const Key& key) {
    // While nothing has been kept, this answers without hashing the key or taking a lock.
    if (count_.load(std::memory_order_acquire) == 0) return std::nullopt;
    const std::size_t hash = Hash{}(key);
    Shard& shard = shard_of(hash);
    std::lock_guard lock(shard.mutex);
    const auto found = shard.map.find(key);
    if (found == shard.map.end()) return std::nullopt;
    return found->second;
  }
  void keep(const Key& key, const Value& value) {
    const std::size_t hash = Hash{}(key);
    Shard& shard = shard_of(hash);
    std::lock_guard lock(shard.mutex);
    // A key already present gets its new value in place and takes no further place, so the count
    // stays equal to the number of stored keys even when two threads work out the same answer.
    if (const auto found = shard.map.find(key); found != shard.map.end()) {
      found->second = value;
    } else if (take_place()) {
      shard.map.emplace(key, value);
    }
  }

 private:
  static constexpr std::size_t shard_count = 64;
  // Aligned to 64 bytes, a common cache line size, so that threads locking neighbouring shards do
  // not slow each other down by sharing a line.
  struct alignas(64) Shard {
    std::mutex mutex;
    std::unordered_map<Key, Value, Hash> map;
  };

  // Picks the shard from bits 7 to 12 of the hash: a hash of 1280 shifts to 10 and lands in shard
  // 10.
  Shard& shard_of(std::size_t hash) { return shards_[(hash >> 7) % shard_count]; }

  // One place more, unless the cache already holds its limit.
  bool take_place() {
    // The caller holds only its own shard's lock, so other shards may count at the same time. A
    // failed exchange reloads the held count, and the loop then tests the limit again before
    // retrying; a plain increment could overshoot it.
    std::size_t held = count_.load(std::memory_order_relaxed);
    while (held < answer_cache_limit) {
      if (count_.compare_exchange_weak(held, held + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
  }

  std::array<Shard, shard_count> shards_;
  std::atomic<std::size_t> count_{0};
};

// Both caches live as long as the process and are never destroyed: a comparison may still be
// reading them while the process exits, and emptying them then would only cost time.
AnswerCache<HashCacheKey, Sha256, KeyHash>& file_hash_cache() {
  static auto* const cache = new AnswerCache<HashCacheKey, Sha256, KeyHash>;
  return *cache;
}

// Keys are stored in the order given by ordered(), so one entry serves a pair whichever file is on
// the left.
AnswerCache<std::pair<HashCacheKey, HashCacheKey>, PairAnswer, PairHash>& pairs_read() {
  static auto* const cache = new AnswerCache<std::pair<HashCacheKey, HashCacheKey>, PairAnswer, PairHash>;
  return *cache;
}

// The open calls in progress: a thread takes a slot before its open call and gives it back
// right after, waiting in the kernel only when all slots are taken.
threads::Semaphore& opening() {
  static auto* const slots = new threads::Semaphore(opening_limit);
  return *slots;
}

// Compares the fields in turn, size first. The signed ones are cast to unsigned, which is enough
// here because the order only has to be consistent, not chronological.
bool key_less(const HashCacheKey& a, const HashCacheKey& b) {
  const auto fields = [](const HashCacheKey& k) {
    return std::array<std::uint64_t, 5>{k.size, static_cast<std::uint64_t>(k.device), k.inode,
                                        static_cast<std::uint64_t>(k.changed_seconds),
                                        static_cast<std::uint64_t>(k.changed_nanoseconds)};
  };
  return fields(a) < fields(b);
}

std::pair<HashCacheKey, HashCacheKey> ordered(const HashCacheKey& a, const HashCacheKey& b) {
  return key_less(b, a) ? std::pair{b, a} : std::pair{a, b};
}

errors::AppError io_failure(int number) { return errors::AppError::io(errors::IoError::from_errno(number)); }

HashCacheKey key_of(const struct stat& status) {
  const EntryFacts facts = EntryFacts::of(status);
  return HashCacheKey{facts.size, facts.device, facts.inode, facts.changed_seconds, facts.changed_nanoseconds};
}

// Keeps the size between 1 and the limit. An empty file still gets one byte, so that a read can
// notice that it has grown; with an empty buffer, growth would look like the end of the file.
std::size_t buffer_size(std::uint64_t size) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(size, 1), read_buffer_limit));
}

// One read, repeated while a signal interrupts it.
ssize_t read_retrying(ReadCall read_call, int fd, char* buffer, std::size_t count) {
  for (;;) {
    const ssize_t got = read_call(fd, buffer, count);
    if (got >= 0 || errno != EINTR) return got;
  }
}

void add(ByteCount* bytes, std::uint64_t count) {
  if (bytes != nullptr) bytes->fetch_add(count, std::memory_order_relaxed);
}

std::string path_text(std::string_view path) { return encodings::lossy_utf8(path); }

// The buffer one file is hashed through. Most files are small and a thread hashes one after
// another: it keeps the buffer of its small files instead of allocating and clearing one per file.
class HashBuffer {
 public:
  explicit HashBuffer(std::size_t size) {
    // The kept buffer serves one user at a time. If a second HashBuffer is made on the same thread
    // while the first is alive, it allocates its own instead of overwriting the first one's bytes.
    if (size <= kept_limit && !kept_in_use) {
      kept_in_use = true;
      borrowed_ = true;
      // The buffer grows and never shrinks, so bytes of an earlier file may remain in it; readers
      // must use only as many bytes as their last read returned.
      if (kept.size() < size) kept.resize(size);
      data_ = kept.data();
    } else {
      own_.reset(new char[size]);
      data_ = own_.get();
    }
    size_ = size;
  }
  HashBuffer(const HashBuffer&) = delete;
  HashBuffer& operator=(const HashBuffer&) = delete;
  ~HashBuffer() {
    if (borrowed_) kept_in_use = false;
  }
  char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

 private:
  static constexpr std::size_t kept_limit = uncached_read_floor;
  static thread_local std::vector<char> kept;
  static thread_local bool kept_in_use;
  std::unique_ptr<char[]> own_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  bool borrowed_ = false;
};

thread_local std::vector<char> HashBuffer::kept;
thread_local bool HashBuffer::kept_in_use = false;

}  // namespace

// Repeats short reads until the buffer is full, so a result smaller than the buffer means the end
// of the file. The error number is returned as a value because errno belongs to the thread, and
// the caller may have run this on another one.
std::expected<std::size_t, int> fill(ReadCall read_call, int fd, std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = read_retrying(read_call, fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0) return std::unexpected(errno);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// One open call made while holding one of the few open slots: the descriptor, else the error.
template <typename OpenCall>
std::expected<int, errors::AppError> call_in_slot(OpenCall open_call) {
  auto& slots = opening();
  slots.acquire();
  const int fd = open_call();
  // Saved before the slot is released, since that call may change errno. The slot covers only the
  // open call, not the time the file stays open.
  const int error = errno;
  slots.release();
  if (fd < 0) return std::unexpected(io_failure(error));
  return fd;
}

// Opens a file for reading with `open_call` (given the flags) in one of the few open slots, and
// reads its status; `path` names it in errors.
template <typename OpenCall>
std::expected<OpenFile, errors::AppError> open_in_slot(std::string_view path, OpenCall open_call) {
  // Non-blocking: a path that turned into a pipe since the scan must not hang the comparison.
  auto opened = call_in_slot([&] { return open_call(O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
  if (!opened) return std::unexpected(std::move(opened.error()));
  const int fd = *opened;
  struct stat status{};
  if (::fstat(fd, &status) != 0) {
    // Taken before the descriptor is closed, because close can overwrite errno.
    const int failed = errno;
    ::close(fd);
    return std::unexpected(io_failure(failed));
  }
  // The status read here also gives the key the readers start from.
  OpenFile file(fd, key_of(status));
  // The OpenFile already owns the descriptor here, so returning the error also closes it. Folders,
  // pipes and devices are all turned away at this point.
  if (!S_ISREG(status.st_mode)) return std::unexpected(changed_while_compared(path));
  return file;
}

}  // namespace

std::expected<OpenFile, errors::AppError> open_few_at_once(const std::string& path) {
  return open_in_slot(path, [&](int flags) { return ::open(path.c_str(), flags); });
}

// The result is a plain descriptor that the caller has to close. Opened with O_PATH, it cannot be
// read from and serves only as a starting point for calls such as openat.
std::expected<int, errors::AppError> open_folder_few_at_once(int root, const std::string& relative) {
  return call_in_slot([&] { return platform::sync_calls::open_beneath(root, relative.c_str(), O_PATH | O_DIRECTORY); });
}

std::optional<std::string> read_whole_file(const std::string& path) {
  auto file = open_few_at_once(path);
  if (!file) return std::nullopt;
  // Read straight into the text, sized for the file as opened and one byte more to meet its end;
  // a file that grew since makes it grow.
  std::string bytes(static_cast<std::size_t>(std::min(file->key().size, read_buffer_limit)) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(2 * bytes.size());
    const ssize_t got = read_retrying(&::read, file->fd(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

errors::AppError changed_while_compared(std::string_view path) {
  return errors::AppError::native(fmt::format(CHANGED_WHILE_COMPARED, path_text(path)));
}

// Asks the open descriptor, not the path, so it speaks about the very file that was read. Any
// difference in size, device, inode or change time counts as a change, even if the bytes read were
// consistent.
std::expected<void, errors::AppError> check_unchanged(std::string_view path, const OpenFile& file,
                                                      const HashCacheKey& key) {
  struct stat status{};
  if (::fstat(file.fd(), &status) != 0) return std::unexpected(io_failure(errno));
  if (!(key_of(status) == key)) return std::unexpected(changed_while_compared(path));
  return {};
}

// Chooses how a large file is read. If at least half of its pages are already in memory, normal
// cached reading stays in place; otherwise the descriptor is switched to reading past the cache. A
// file that cannot be mapped or queried is treated as not cached.
void read_past_file_cache(const OpenFile& file, std::uint64_t size) {
  long page = ::sysconf(_SC_PAGESIZE);
  if (page < 2) page = 1;
  const auto page_size = static_cast<std::uint64_t>(page);
  // A mapping of length zero is an error, so an empty file skips the question.
  void* mapped = size == 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.fd(), 0);
  if (mapped != MAP_FAILED) {
    // Rounds up to whole pages: 10000 bytes in pages of 4096 make 3. With 2 of them in memory, 4
    // >= 3 keeps the cache; with 1, 2 < 3 does not.
    const std::uint64_t pages = (size + page_size - 1) / page_size;
    std::vector<unsigned char> resident(pages, 0);
    const bool asked = ::mincore(mapped, size, resident.data()) == 0;
    ::munmap(mapped, size);
    const auto in_memory = static_cast<std::uint64_t>(
        std::count_if(resident.begin(), resident.end(), [](unsigned char b) { return (b & 1) != 0; }));
    if (asked && 2 * in_memory >= pages) return;
  }
  platform::read_past_cache(file.fd());
}

std::optional<std::string> cached_hash(const HashCacheKey& key) {
  const auto found = file_hash_cache().find(key);
  if (!found) return std::nullopt;
  return encodings::hex(*found);
}

void keep_hash(const HashCacheKey& key, const Sha256& digest) { file_hash_cache().keep(key, digest); }

// Callers may pass the keys in either order; the first differing byte is the same both ways.
void remember_pair(std::pair<HashCacheKey, HashCacheKey> keys, PairAnswer answer) {
  pairs_read().keep(ordered(keys.first, keys.second), answer);
}

// Reads in chunks and asks for cancellation before each one. The cache is consulted with the key
// of the file as opened, so a file replaced since the scan cannot receive its old digest. With the
// cache turned off, a digest is neither looked up nor kept.
std::expected<std::string, errors::AppError> hash_file_with_cache(const std::string& path, const CancelCheck& cancelled,
                                                                  bool use_cache, ByteCount* bytes, ReadCall read_call) {
  if (read_call == nullptr) read_call = &::read;
  auto file = open_few_at_once(path);
  if (!file) return std::unexpected(std::move(file.error()));
  const HashCacheKey key = file->key();
  const std::uint64_t size = key.size;
  if (use_cache) {
    if (auto digest = cached_hash(key)) {
      // A remembered digest counts as if the whole file had been read, so progress adds up the
      // same with or without the cache.
      add(bytes, size);
      return *digest;
    }
  }
  if (size >= uncached_read_floor) read_past_file_cache(*file, size);
  HashBuffer buffer(buffer_size(size));
  encodings::Sha256 digest;
  std::uint64_t total = 0;
  for (;;) {
    if (cancelled()) return std::unexpected(errors::cancelled_error());
    // A signal that interrupts a read does not make the file unreadable: read again.
    const ssize_t got = read_retrying(read_call, file->fd(), buffer.data(), buffer.size());
    if (got < 0) return std::unexpected(io_failure(errno));
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // More bytes than the status announced means that the file grew while it was being read.
    if (total > size) return std::unexpected(changed_while_compared(path));
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    add(bytes, static_cast<std::uint64_t>(got));
    // Stops at the expected size without another read to meet the end. Bytes appended later are
    // left to the check below, as is a file that ended early.
    if (total == size) break;
  }
  const Sha256 value = digest.finish();
  // Must come before the digest is kept: otherwise a mix of old and new content could be
  // remembered under the key of the old file.
  if (auto unchanged = check_unchanged(path, *file, key); !unchanged) return std::unexpected(unchanged.error());
  if (use_cache) keep_hash(key, value);
  return encodings::hex(value);
}

std::expected<std::string, errors::AppError> entry_hash_counting(const Entry& entry, const CancelCheck& cancelled,
                                                                 ByteCount* bytes) {
  // Entries that are not on disk have no file to open, so their recorded hash is the only source.
  // It is returned without adding to the byte count.
  if (entry.off_disk()) {
    if (entry.recorded_hash) return *entry.recorded_hash;
    return std::unexpected(errors::AppError::native(std::string(NO_ARCHIVE_CONTENT)));
  }
  // The identity from the scan can answer without opening the file at all. On a miss the file is
  // opened and looked up again under its current key.
  if (entry.identity) {
    if (auto digest = cached_hash(*entry.identity)) {
      if (entry.size) add(bytes, *entry.size);
      return *digest;
    }
  }
  return hash_file_with_cache(entry.path, cancelled, true, bytes);
}

// Both sides are hashed even if the left one fails, and the left error is reported first when both
// do. Large files are hashed in parallel, judged by the left size alone; each task writes only its
// own result, so no lock is needed.
std::expected<std::pair<std::string, std::string>, PairFailure> hashes_of_both(const Entry& left, const Entry& right,
                                                                               const CancelCheck& cancelled,
                                                                               ByteCount* bytes) {
  std::optional<std::expected<std::string, errors::AppError>> left_digest;
  std::optional<std::expected<std::string, errors::AppError>> right_digest;
  if (left.size && *left.size >= read_buffer_limit) {
    tbb::parallel_invoke([&] { left_digest = entry_hash_counting(left, cancelled, bytes); },
                         [&] { right_digest = entry_hash_counting(right, cancelled, bytes); });
  } else {
    left_digest = entry_hash_counting(left, cancelled, bytes);
    right_digest = entry_hash_counting(right, cancelled, bytes);
  }
  if (!*left_digest) return std::unexpected(PairFailure{"left", std::move(left_digest->error())});
  if (!*right_digest) return std::unexpected(PairFailure{"right", std::move(right_digest->error())});
  return std::pair{std::move(**left_digest), std::move(**right_digest)};
}

// True only for equal sizes and two identities without a remembered digest. If one digest is
// known, hashing needs to read at most the other file, while reading together would read both.
bool can_read_together(const Entry& left, const Entry& right) {
  if (left.size != right.size) return false;
  if (!left.identity || cached_hash(*left.identity)) return false;
  return right.identity && !cached_hash(*right.identity);
}

namespace {

// Holds references and pointers to the caller's strings, which must outlive it. When a folder is
// given, the path serves only to name the file in errors.
struct ReadSide {
  std::string_view name;
  const std::string& path;
  // When a folder is given, the file is its entry `entry`, opened without following a link.
  int folder = -1;
  const char* entry = nullptr;
  std::optional<OpenFile> file{};
  HashCacheKey key{};
  std::vector<char> buffer{};
};

std::expected<void, PairFailure> open_side(ReadSide& side) {
  auto file = side.folder < 0 ? open_few_at_once(side.path)
                              : open_in_slot(side.path, [&](int flags) { return ::openat(side.folder, side.entry, flags | O_NOFOLLOW); });
  if (!file) return std::unexpected(PairFailure{std::string(side.name), std::move(file.error())});
  side.file.emplace(std::move(*file));
  side.key = side.file->key();
  return {};
}

std::expected<void, PairFailure> unchanged_side(const ReadSide& side) {
  auto unchanged = check_unchanged(side.path, *side.file, side.key);
  if (!unchanged) return std::unexpected(PairFailure{std::string(side.name), std::move(unchanged.error())});
  return {};
}

// Opens both sides, reads them side by side to the first differing byte, checks that neither
// changed, and keeps the answer for the two files as they were.
std::expected<PairAnswer, PairFailure> read_sides(ReadSide& l, ReadSide& r, const CancelCheck& cancelled,
                                                  ByteCount& bytes, ReadCall read_call) {
  for (ReadSide* side : {&l, &r})
    if (auto opened = open_side(*side); !opened) return std::unexpected(std::move(opened.error()));
  // Files of different sizes have no place here, so a mismatch at this point is taken as a change
  // since the entries were made, and is reported on the right.
  if (l.key.size != r.key.size) return std::unexpected(PairFailure{"right", changed_while_compared(r.path)});
  const std::uint64_t size = l.key.size;
  if (size >= uncached_read_floor) {
    read_past_file_cache(*l.file, size);
    read_past_file_cache(*r.file, size);
  }
  l.buffer.assign(buffer_size(size), 0);
  r.buffer.assign(buffer_size(size), 0);
  std::uint64_t compared = 0;
  PairAnswer answer;
  for (;;) {
    if (cancelled()) return std::unexpected(PairFailure{"left", errors::cancelled_error()});
    // Each task fills only its own buffer and result. Below the limit one round covers the whole
    // file, so both sides are read on this thread; larger files are read in parallel, chunk by
    // chunk.
    std::expected<std::size_t, int> left_got = 0;
    std::expected<std::size_t, int> right_got = 0;
    if (size < read_buffer_limit) {
      left_got = fill(read_call, l.file->fd(), l.buffer);
      right_got = fill(read_call, r.file->fd(), r.buffer);
    } else {
      tbb::parallel_invoke([&] { left_got = fill(read_call, l.file->fd(), l.buffer); },
                           [&] { right_got = fill(read_call, r.file->fd(), r.buffer); });
    }
    if (!left_got) return std::unexpected(PairFailure{"left", io_failure(left_got.error())});
    if (!right_got) return std::unexpected(PairFailure{"right", io_failure(right_got.error())});
    const std::size_t chunk = *left_got;
    // Both files had the same size when opened, so full reads must bring equally many bytes and
    // never more than that size in total. Anything else means that one of them changed during the
    // reading.
    if (chunk != *right_got || compared + chunk > size)
      return std::unexpected(PairFailure{"left", changed_while_compared(l.path)});
    if (chunk == 0) break;
    add(&bytes, 2 * static_cast<std::uint64_t>(chunk));
    const auto mismatch = std::mismatch(l.buffer.begin(), l.buffer.begin() + static_cast<std::ptrdiff_t>(chunk),
                                        r.buffer.begin());
    if (mismatch.first != l.buffer.begin() + static_cast<std::ptrdiff_t>(chunk)) {
      const auto at = static_cast<std::uint64_t>(mismatch.first - l.buffer.begin());
      // Counts the unread rest as done, so a pair always adds twice its size. With size 100, 40
      // bytes compared and a chunk of 20, 120 are already counted and 80 are added here. A
      // mismatch at index 5 of that chunk is then reported as byte 46.
      add(&bytes, 2 * size - 2 * (compared + chunk));
      answer = compared + at + 1;
      break;
    }
    compared += chunk;
    if (compared == size) break;
  }
  // Runs after an early stop as well, since a difference found in a file that was being rewritten
  // is no more reliable than a match.
  for (const ReadSide* side : {&l, &r})
    if (auto unchanged = unchanged_side(*side); !unchanged) return std::unexpected(std::move(unchanged.error()));
  // Stored under the keys read at opening, not those of the scan, so the answer belongs to the
  // files that were really read.
  remember_pair({l.key, r.key}, answer);
  return answer;
}

}  // namespace

// Looks for a remembered answer under the scanned identities before opening anything, and counts
// both sizes as read if there is one. An answer kept by read_ahead is found here as long as the
// identities equal the keys it read.
std::expected<PairAnswer, PairFailure> read_together(const Entry& left, const Entry& right, const CancelCheck& cancelled,
                                                     ByteCount& bytes, ReadCall read_call) {
  if (read_call == nullptr) read_call = &::read;
  if (left.identity && right.identity) {
    if (auto answer = pairs_read().find(ordered(*left.identity, *right.identity))) {
      add(&bytes, left.size.value_or(0) + right.size.value_or(0));
      return *answer;
    }
  }
  ReadSide l{"left", left.path};
  ReadSide r{"right", right.path};
  return read_sides(l, r, cancelled, bytes, read_call);
}

// Works only through the pair cache: the answer and any failure are dropped, and a later
// read_together meets the failure itself. The right file is opened relative to its folder and is
// refused if its last component is a link.
void read_ahead(const std::string& left_path, int right_folder, const std::string& right_name,
                const std::string& right_path, const CancelCheck& cancelled) {
  ReadSide l{"left", left_path};
  ReadSide r{"right", right_path, right_folder, right_name.c_str()};
  // Counted apart, so that bytes read ahead do not show up a second time when the pair itself is
  // compared.
  ByteCount unseen{0};
  (void)read_sides(l, r, cancelled, unseen, &::read);
}

}  // namespace quorvel::comparison::folder
