/*
 * Takes the SHA-256 of consecutive archive members out of shared buffers and fills table entries
 * once their digests are back. The scan calls begin, then space and commit for each read, then
 * end; a nearly full buffer travels through `full_` to the hashing thread, and its digests return
 * through `done_` into `arrived_`. One running hash state carries a member from buffer to buffer,
 * so buffers are hashed in hand-over order by one side at a time, which `busy_` guards. The last,
 * partly filled buffer is hashed only by settle.
 */
#include "engines/archive/scan/member_hasher.hpp"

#include "formats/archive/plain_reason.hpp"
#include "base/errors/cancelled_error.hpp"

namespace quorvel::comparison::archive {

namespace {

// Room for one more read of `hash_read_bytes` is kept: a buffer goes over at least 2/3 full, so
// the thread wakes once in half a megabyte at most.
constexpr std::size_t batch_bytes = 3 * hash_read_bytes;
// One filled by the scan, one hashed, one waiting. When the scan finds none free and the thread
// has not taken the oldest one yet (a busy machine keeps it waiting), the scan hashes that one
// itself, so that it never waits for a thread that is not running.
constexpr std::size_t batch_count = 3;

}  // namespace

MemberHasher::~MemberHasher() {
  if (!thread_) return;
  {
    // Set under the lock, so the thread cannot find `stop_` false and then go to sleep after the
    // notify has passed.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.reset();
}

std::size_t MemberHasher::begin() {
  open_ = true;
  return begun_++;
}

std::unique_ptr<MemberHasher::Batch> MemberHasher::new_batch() {
  auto batch = std::make_unique<Batch>();
  batch->bytes = std::make_unique_for_overwrite<char[]>(batch_bytes);
  ++made_;
  return batch;
}

std::span<char> MemberHasher::space() {
  if (!filling_) {
    std::lock_guard lock(mutex_);
    collect();
    if (!free_.empty()) {
      filling_ = std::move(free_.back());
      free_.pop_back();
    }
  }
  if (!filling_) filling_ = new_batch();
  // With 524,288 of 786,432 bytes used, exactly one read of 262,144 still fits; one byte more and
  // the buffer goes over first. Every path through `hand_over` that returns leaves a buffer in
  // `filling_`.
  if (batch_bytes - filling_->used < hash_read_bytes) hand_over();
  return {filling_->bytes.get() + filling_->used, hash_read_bytes};
}

void MemberHasher::commit(std::size_t n) {
  if (n == 0) return;
  std::vector<Piece>& pieces = filling_->pieces;
  if (!pieces.empty() && !pieces.back().ends && pieces.back().offset + pieces.back().length == filling_->used)
    pieces.back().length += n;
  else
    pieces.push_back(Piece{filling_->used, n, false});
  filling_->used += n;
}

// An empty member, or one whose bytes all left with an earlier buffer, has no open piece here. A
// piece of length 0 then carries the ending, so each member still yields exactly one digest and
// the numbering holds.
void MemberHasher::end() {
  open_ = false;
  if (!filling_) filling_ = new_batch();
  std::vector<Piece>& pieces = filling_->pieces;
  if (!pieces.empty() && !pieces.back().ends)
    pieces.back().ends = true;
  else
    pieces.push_back(Piece{filling_->used, 0, true});
}

void MemberHasher::hash(Batch& batch) {
  for (const Piece& piece : batch.pieces) {
    // The state outlives the batch: a member whose last piece here does not end it goes on in the
    // next batch.
    if (!current_) current_ = std::make_unique<encodings::Sha256>();
    if (piece.length > 0) current_->update(std::string_view(batch.bytes.get() + piece.offset, piece.length));
    if (piece.ends) {
      batch.digests.push_back(current_->finish());
      current_.reset();
    }
  }
  batch.used = 0;
  batch.pieces.clear();
}

void MemberHasher::take_inline_digests() {
  arrived_.insert(arrived_.end(), filling_->digests.begin(), filling_->digests.end());
  filling_->digests.clear();
}

void MemberHasher::collect() {
  arrived_.insert(arrived_.end(), done_.begin(), done_.end());
  done_.clear();
}

void MemberHasher::release_through(std::size_t member) {
  // The count moves with the pops, so `member - first_arrived_` stays the index. With digests of
  // members 4 to 6 held, releasing through 5 leaves 6 at index 0.
  while (!arrived_.empty() && first_arrived_ <= member) {
    arrived_.pop_front();
    ++first_arrived_;
  }
}

void MemberHasher::run() {
  for (;;) {
    std::unique_ptr<Batch> batch;
    {
      std::unique_lock lock(mutex_);
      // A queued batch is left alone while the scan hashes the one before it, because both use
      // `current_` and a member may run from one into the other.
      wake_.wait(lock, [&] { return stop_ || (!full_.empty() && !busy_); });
      if (stop_) return;
      batch = std::move(full_.front());
      full_.pop_front();
      busy_ = true;
    }
    try {
      // Hashed without the lock, so the scan can queue and fill other buffers meanwhile.
      hash(*batch);
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        // Kept for the scan, which rethrows it from `hand_over` or `settle`; their wait loops also
        // end on it, as this thread takes no more batches.
        thrown_ = std::current_exception();
        busy_ = false;
      }
      returned_.notify_one();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      done_.insert(done_.end(), batch->digests.begin(), batch->digests.end());
      batch->digests.clear();
      free_.push_back(std::move(batch));
      busy_ = false;
    }
    returned_.notify_one();
  }
}

bool MemberHasher::help(std::unique_lock<std::mutex>& lock) {
  if (busy_ || full_.empty()) return false;
  std::unique_ptr<Batch> batch = std::move(full_.front());
  full_.pop_front();
  // Marked before the lock is let go, so the thread cannot start on the following batch meanwhile.
  busy_ = true;
  lock.unlock();
  try {
    hash(*batch);
  } catch (...) {
    lock.lock();
    busy_ = false;
    throw;
  }
  lock.lock();
  done_.insert(done_.end(), batch->digests.begin(), batch->digests.end());
  batch->digests.clear();
  free_.push_back(std::move(batch));
  busy_ = false;
  // The thread may have woken for these batches while `busy_` was set and gone back to sleep, so
  // it is told again.
  if (!full_.empty()) wake_.notify_one();
  return true;
}

void MemberHasher::hand_over() {
  if (!threaded_) {
    // Set before the attempt, so a thread that failed to start is not asked for again at each
    // buffer.
    threaded_ = true;
    // Without a thread the scan hashes each buffer itself, as it would have without this.
    if (auto started = threads::ScopedThread::start({"archive-hash", 0}, [this] { run(); })) thread_.emplace(std::move(*started));
  }
  if (!thread_) {
    // Hashing empties the buffer, so the same one is filled again.
    hash(*filling_);
    take_inline_digests();
    return;
  }
  std::unique_lock lock(mutex_);
  collect();
  full_.push_back(std::move(filling_));
  wake_.notify_one();
  if (free_.empty() && made_ < batch_count) {
    lock.unlock();
    filling_ = new_batch();
    return;
  }
  // While the thread is busy the scan sleeps until a batch comes back; when the thread has not
  // begun the oldest one, the scan hashes it and so frees a buffer itself.
  while (free_.empty() && !thrown_)
    if (!help(lock)) returned_.wait(lock);
  if (thrown_) std::rethrow_exception(thrown_);
  collect();
  filling_ = std::move(free_.back());
  free_.pop_back();
}

void MemberHasher::settle() {
  if (!thread_) {
    if (filling_) {
      hash(*filling_);
      take_inline_digests();
    }
    return;
  }
  std::unique_lock lock(mutex_);
  if (filling_ && !filling_->pieces.empty()) {
    full_.push_back(std::move(filling_));
    wake_.notify_one();
  }
  // An empty queue is not enough: the last batch may still be in work, with its digests not yet in
  // `done_`.
  while (!(full_.empty() && !busy_) && !thrown_)
    if (!help(lock)) returned_.wait(lock);
  if (thrown_) std::rethrow_exception(thrown_);
  collect();
}

void HashedTable::fill_arrived() {
  // Both sides are in member order, so looking at the front is enough. The entry pointers stay
  // valid because map nodes do not move when others are inserted.
  while (!waiting_.empty() && hasher_.arrived(waiting_.front().first)) {
    const auto [member, entry] = waiting_.front();
    waiting_.pop_front();
    entry->sha256 = encodings::hex(hasher_.digest(member));
    // Members before it without an entry (an empty path) leave their digests unused.
    hasher_.release_through(member);
  }
}

void HashedTable::insert(const std::string& path, ArchiveEntry entry, std::optional<std::size_t> member) {
  fill_arrived();
  if (path.empty()) return;
  // An entry is moved in only when the path is new.
  auto [at, inserted] = result_.entries.try_emplace(path, std::move(entry));
  if (inserted) {
    if (member) waiting_.emplace_back(*member, &at->second);
    return;
  }
  // The warning of a repeated path names the facts of the entry it replaces, digest included.
  complete();
  if (member) {
    // `complete` has emptied `waiting_`, so no pending digest can later overwrite this entry. It
    // released only members numbered below this one, so this digest is still held.
    entry.sha256 = encodings::hex(hasher_.digest(*member));
    hasher_.release_through(*member);
  }
  result_.warnings.push_back(duplicate_entry_warning(path, at->second, entry.kind));
  at->second = std::move(entry);
}

void HashedTable::complete() {
  hasher_.settle();
  fill_arrived();
}

std::expected<std::size_t, MemberFailure> hash_member_into(MemberHasher& hasher, compression::ByteReader& reader,
                                                           std::uint64_t declared_size, std::uint64_t& total,
                                                           const CancelCheck& cancelled, const ScanLimits& limits) {
  using Failure = MemberFailure;
  if (declared_size > limits.entry_bytes) return std::unexpected(Failure{archive_error(entry_limit_message), {}});
  if (cancelled()) return std::unexpected(Failure{errors::cancelled_error(), {}});
  const std::size_t member = hasher.begin();
  const auto failed = [&](Failure failure) {
    // Ending the failed member keeps the rule that one ends before the next begins; its number
    // gets the digest of the bytes committed so far.
    hasher.end();
    return std::unexpected(std::move(failure));
  };
  std::uint64_t produced = 0;
  for (;;) {
    auto got = reader.read(hasher.space());
    if (!got) return failed(Failure{archive_error(got.error()), got.error().condition});
    if (*got == 0) {
      hasher.end();
      return member;
    }
    // Counted before the commit, so a read that passes a limit is never hashed.
    if (auto counted = count_member_bytes(*got, produced, total, limits); !counted) return failed(std::move(counted.error()));
    hasher.commit(*got);
    if (cancelled()) return failed(Failure{errors::cancelled_error(), {}});
  }
}

}  // namespace quorvel::comparison::archive
