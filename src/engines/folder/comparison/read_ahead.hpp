#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engines/folder/comparison/content_reading.hpp"
#include "engines/folder/folder_compare_options.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::folder {

// Reads pairs of files side by side while the two folders are still being walked, on the cores
// the walks leave free: each regular file the left walk keeps is read with the regular file of
// the same path below the right folder when their sizes are equal, and the answer is kept where
// the comparison of the pair looks first. The reads take the comparison's own open slots, and
// stop when the comparison starts; a pair not reached by then is read as it would have been.
class ReadAhead {
 public:
  // Whether a comparison under `options` reads pairs side by side, and cores are left to do so.
  static bool helps(const FolderCompareOptions& options);

  ReadAhead(std::string left_root, std::string right_root, const FolderCompareOptions& options, CancelCheck cancelled);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();

  // Regular files of one folder that the left walk kept, by their paths below the root.
  void found(std::span<const std::string> relatives) noexcept;
  // Stops the reading and drops what it has not reached; waits for the reads in progress.
  void finish() noexcept;

 private:
  void read();
  void read_folder(const std::vector<std::string>& relatives, const CancelCheck& stop);

  std::string left_root_;
  std::string right_root_;
  // The right folder, open: its files are reached from it without following a link, as the
  // right side's walk reaches them.
  int right_folder_ = -1;
  std::uint64_t largest_;
  CancelCheck cancelled_;
  std::mutex mutex_;
  std::condition_variable ready_;
  // One folder's files a batch.
  std::deque<std::vector<std::string>> pending_;
  std::size_t pending_files_ = 0;
  std::atomic<bool> stopped_{false};
  std::vector<threads::ScopedThread> readers_;
};

// At most this many files wait to be read ahead; later ones are left to the comparison.
inline constexpr std::size_t read_ahead_queue_limit = 65'536;

}  // namespace quorvel::comparison::folder
