#include "engines/folder/comparison/read_ahead.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include <tbb/task_arena.h>

#include "engines/folder/scan.hpp"

namespace quorvel::comparison::folder {

namespace {

std::string as_folder(std::string root) {
  if (!root.ends_with('/')) root += '/';
  return root;
}

}  // namespace

int read_ahead_threads() { return std::max(0, tbb::this_task_arena::max_concurrency() - 2 * walk_threads); }

bool ReadAhead::helps(const FolderCompareOptions& options) {
  return options.stop_at_first_difference && !options.trust_same_size_and_date &&
         (options.compare_hash || options.compare_text_content) && read_ahead_threads() > 0;
}

ReadAhead::ReadAhead(std::string left_root, std::string right_root, const FolderCompareOptions& options,
                     CancelCheck cancelled)
    : left_root_(as_folder(std::move(left_root))),
      right_root_(as_folder(std::move(right_root))),
      largest_(std::min(read_buffer_limit - 1,
                        options.compare_hash ? read_buffer_limit - 1 : options.maximum_content_size)),
      cancelled_(std::move(cancelled)) {
  const int readers = read_ahead_threads();
  for (int i = 0; i < readers; ++i) {
    auto started = threads::ScopedThread::start({"quorvel-ahead"}, [this] { read(); });
    if (!started) break;
    readers_.push_back(std::move(*started));
  }
}

ReadAhead::~ReadAhead() { finish(); }

void ReadAhead::found(std::span<const std::string> relatives) noexcept {
  if (readers_.empty() || stopped_.load(std::memory_order_relaxed)) return;
  try {
    {
      std::lock_guard lock(mutex_);
      if (stopped_.load(std::memory_order_relaxed)) return;
      for (const std::string& relative : relatives) {
        if (pending_.size() >= read_ahead_queue_limit) break;
        pending_.push_back(relative);
      }
    }
    ready_.notify_all();
  } catch (...) {
    // Reading ahead only saves time: what could not be queued is read by the comparison.
  }
}

void ReadAhead::finish() noexcept {
  {
    std::lock_guard lock(mutex_);
    stopped_.store(true, std::memory_order_relaxed);
    pending_.clear();
  }
  ready_.notify_all();
  for (threads::ScopedThread& reader : readers_) (void)reader.join();
  readers_.clear();
}

void ReadAhead::read() {
  const CancelCheck stop = [this] { return stopped_.load(std::memory_order_relaxed) || cancelled_(); };
  for (;;) {
    std::string relative;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopped_.load(std::memory_order_relaxed) || !pending_.empty(); });
      if (stopped_.load(std::memory_order_relaxed)) return;
      relative = std::move(pending_.front());
      pending_.pop_front();
    }
    if (stop()) return;
    // The right side is not walked yet: only a plain regular file of a size worth reading is
    // opened there, never a device or a link that the pair's comparison would not open.
    const std::string right = right_root_ + relative;
    struct stat status {};
    if (::lstat(right.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        static_cast<std::uint64_t>(status.st_size) > largest_)
      continue;
    read_ahead(left_root_ + relative, right, stop);
  }
}

}  // namespace quorvel::comparison::folder
