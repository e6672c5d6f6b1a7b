#include "engines/folder/comparison/read_ahead.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The cores left free while both sides are walked, which the reading ahead takes.
int read_ahead_threads() { return std::max(0, tbb::this_task_arena::max_concurrency() - 2 * walk_threads); }

}  // namespace

bool ReadAhead::helps(const FolderCompareOptions& options) {
  return options.stop_at_first_difference && !options.trust_same_size_and_date &&
         (options.compare_hash || options.compare_text_content) && read_ahead_threads() > 0;
}

ReadAhead::ReadAhead(std::string left_root, std::string right_root, const FolderCompareOptions& options,
                     CancelCheck cancelled)
    : left_root_(as_folder(std::move(left_root))),
      right_root_(as_folder(std::move(right_root))),
      // Larger pairs are read on two threads at once, and text content is read only up to its limit.
      largest_(options.compare_hash ? read_buffer_limit - 1 : std::min(read_buffer_limit - 1, options.maximum_content_size)),
      cancelled_(std::move(cancelled)) {
  right_folder_ = ::open(right_root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (right_folder_ < 0) return;
  const int readers = read_ahead_threads();
  for (int i = 0; i < readers; ++i) {
    auto started = threads::ScopedThread::start({"quorvel-ahead"}, [this] { read(); });
    if (!started) break;
    readers_.push_back(std::move(*started));
  }
}

ReadAhead::~ReadAhead() {
  finish();
  if (right_folder_ >= 0) ::close(right_folder_);
}

void ReadAhead::found(std::span<const std::string> relatives) noexcept {
  if (readers_.empty() || stopped_.load(std::memory_order_relaxed)) return;
  try {
    {
      std::lock_guard lock(mutex_);
      if (stopped_.load(std::memory_order_relaxed) || pending_files_ + relatives.size() > read_ahead_queue_limit) return;
      pending_.emplace_back(relatives.begin(), relatives.end());
      pending_files_ += relatives.size();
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
    pending_files_ = 0;
  }
  ready_.notify_all();
  for (threads::ScopedThread& reader : readers_) (void)reader.join();
  readers_.clear();
}

void ReadAhead::read() {
  const CancelCheck stop = [this] { return stopped_.load(std::memory_order_relaxed) || cancelled_(); };
  for (;;) {
    std::vector<std::string> relatives;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopped_.load(std::memory_order_relaxed) || !pending_.empty(); });
      if (stopped_.load(std::memory_order_relaxed)) return;
      relatives = std::move(pending_.front());
      pending_.pop_front();
      pending_files_ -= relatives.size();
    }
    if (stop()) return;
    read_folder(relatives, stop);
  }
}

void ReadAhead::read_folder(const std::vector<std::string>& relatives, const CancelCheck& stop) {
  // The right side is not walked yet: its folder is reached through no link, and only a plain
  // regular file of a size worth reading is opened in it, never a device or a link, which the
  // pair's comparison would not open either.
  const std::string& first = relatives.front();
  const std::size_t slash = first.rfind('/');
  const std::string parent = slash == std::string::npos ? std::string() : first.substr(0, slash);
  auto opened = open_folder_few_at_once(right_folder_, parent);
  if (!opened) return;
  const int folder = *opened;
  for (const std::string& relative : relatives) {
    if (stop()) break;
    const std::string name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size <= 0 || static_cast<std::uint64_t>(status.st_size) > largest_)
      continue;
    read_ahead(left_root_ + relative, folder, name, right_root_ + relative, stop);
  }
  ::close(folder);
}

}  // namespace quorvel::comparison::folder
