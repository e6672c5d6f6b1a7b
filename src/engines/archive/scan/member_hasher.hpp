#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engines/archive/scan/entry_table.hpp"
#include "base/encodings/sha256.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::archive {

// The SHA-256 digests of a scan's members, taken on a thread of their own while the scan decodes
// the members after them. The scan reads each member into this hasher's buffers, 256 KiB a read
// as `hash_member` does, and a buffer is handed over once it is nearly full, so the thread wakes
// once for many small members. The thread starts with the first buffer handed over: a scan whose
// bytes fit in one buffer hashes them itself, at the end. One scan thread only.
class MemberHasher {
 public:
  MemberHasher() = default;
  // Stops the thread; bytes not hashed yet are dropped.
  ~MemberHasher();
  MemberHasher(const MemberHasher&) = delete;
  MemberHasher& operator=(const MemberHasher&) = delete;

  // Begins the next member, numbered from 0 in order; the one before must have ended.
  std::size_t begin();
  // Where the current member's next read goes: `hash_read_bytes` long.
  std::span<char> space();
  // That `n` bytes were read into the last space given.
  void commit(std::size_t n);
  // Ends the current member.
  void end();
  // Waits until every member begun has ended and been hashed; what the hashing threw is thrown here.
  void settle();

  // The digests come back in order as the thread hands buffers back: whether a member's has,
  // and it, until released.
  bool arrived(std::size_t member) const noexcept { return member < first_arrived_ + arrived_.size(); }
  const encodings::Sha256Bytes& digest(std::size_t member) const { return arrived_[member - first_arrived_]; }
  // Drops the digests of the members up to this one.
  void release_through(std::size_t member);

 private:
  // Bytes of members in order; a piece that ends a member closes its digest.
  struct Piece {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool ends = false;
  };
  struct Batch {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;
    std::vector<Piece> pieces;
    std::vector<encodings::Sha256Bytes> digests;  // of the members it ends
  };

  void hand_over();
  // Hashes the oldest batch handed over here, when the thread has not taken it; under the lock,
  // which it lets go while hashing. Whether there was one.
  bool help(std::unique_lock<std::mutex>& lock);
  void hash(Batch& batch);
  void run();
  std::unique_ptr<Batch> new_batch();
  // Takes the digests the thread has handed back; under the lock.
  void collect();
  // Takes the digests of the buffer the scan hashed itself.
  void take_inline_digests();

  std::unique_ptr<Batch> filling_;
  std::size_t begun_ = 0;
  std::size_t made_ = 0;  // batches allocated
  bool open_ = false;     // a member has begun and not ended

  std::deque<encodings::Sha256Bytes> arrived_;
  std::size_t first_arrived_ = 0;

  // Touched only by whoever hashes a batch, one at a time (`busy_`).
  std::unique_ptr<encodings::Sha256> current_;

  std::mutex mutex_;
  std::condition_variable wake_;      // the thread waits for batches nobody is hashing
  std::condition_variable returned_;  // the scan waits for free batches or for the thread to be idle
  std::deque<std::unique_ptr<Batch>> full_;
  std::vector<std::unique_ptr<Batch>> free_;
  std::vector<encodings::Sha256Bytes> done_;  // digests handed back, in order
  bool busy_ = false;  // a batch is being hashed, by the thread or by the scan
  bool stop_ = false;
  std::exception_ptr thrown_;
  bool threaded_ = false;  // the thread was asked for (it may have failed to start)
  std::optional<threads::ScopedThread> thread_;
};

// An entry table filled while its digests are still being taken: an entry whose content is a
// hasher's member gets its digest once the digest is back, at the latest in `complete`, and at
// once when a repeated path needs the replaced entry's facts for its warning.
class HashedTable {
 public:
  HashedTable(ScanResult& result, MemberHasher& hasher) : result_(result), hasher_(hasher) {}

  // As `insert_archive_entry`; `member` is the hasher's number of the content, when it has one.
  void insert(const std::string& path, ArchiveEntry entry, std::optional<std::size_t> member);
  // Waits for the hasher and gives every entry its digest.
  void complete();

 private:
  void fill_arrived();

  ScanResult& result_;
  MemberHasher& hasher_;
  std::deque<std::pair<std::size_t, ArchiveEntry*>> waiting_;  // in the order of the members
};

// A file entry whose digest a `HashedTable` gives it.
inline ArchiveEntry file_entry_hashed_later(std::uint64_t size) {
  return ArchiveEntry{std::string(kind_file), size, std::nullopt, {}, {}, false};
}

// `hash_member` reading into the hasher: the member's number once it has been read whole. A
// member that fails is ended, and the scan is expected to stop.
std::expected<std::size_t, MemberFailure> hash_member_into(MemberHasher& hasher, compression::ByteReader& reader,
                                                           std::uint64_t declared_size, std::uint64_t& total,
                                                           const CancelCheck& cancelled, const ScanLimits& limits = {});

}  // namespace quorvel::comparison::archive
