/*
 * Keeps a few finished comparisons in one list for the whole process, so that a later request with
 * an equal key can take the result instead of comparing again. A request builds its key with
 * kept_key, asks kept_comparison for it and hands a new result to keep_comparison, which puts it
 * in front and pushes others out. The shared list is touched only under its mutex, and results
 * taken off it are released after the lock is gone. A detached thread, started with the first kept
 * result, drops those unused for too long.
 */
#include "engines/folder/comparison/kept_comparisons.hpp"

#include <pthread.h>

#include <mutex>
#include <thread>

#include "engines/folder/comparison/pipeline.hpp"
#include "base/errors/lossy_text.hpp"

namespace quorvel::comparison::folder {

namespace {

// Linux keeps 15 bytes of a thread's name.
constexpr char sweeper_name[] = "kept-folder-com";

struct KeptList {
  std::mutex mutex;
  std::vector<KeptComparison> kept;
};

// The list is made on the first call, and the language lets just one thread do so even when
// several call at once.
KeptList& last_compared() {
  static KeptList list;
  return list;
}

// The root prefix of a key: both quoted roots, each followed by a NUL.
std::string root_prefix(const std::filesystem::path& left, const std::filesystem::path& right) {
  std::string prefix = errors::quoted_literal(left.native());
  prefix.push_back('\0');
  prefix += errors::quoted_literal(right.native());
  prefix.push_back('\0');
  return prefix;
}

// An option that is not reset here becomes part of the key, so two requests that differ in it,
// such as in compare_hash, are kept apart.
FolderCompareOptions comparison_options(FolderCompareOptions options) {
  options.min_size.reset();
  options.max_size.reset();
  options.modified_after.reset();
  options.modified_before.reset();
  options.newer_side.reset();
  options.change_kind.reset();
  options.modified_within_days.reset();
  options.search.clear();
  options.search_mode.clear();
  options.sort_by.clear();
  options.sort_direction.clear();
  options.filter_side.clear();
  options.containing.clear();
  options.status_filters.clear();
  options.offset = 0;
  options.limit = 0;
  options.show_identical = false;
  options.warnings_as_differences = false;
  options.reuse_scan = false;
  return options;
}

void sweep_forever() {
  for (;;) {
    // sleep_for goes on after a signal until the whole time has passed.
    std::this_thread::sleep_for(kept_sweep_interval);
    // An exception that left this function would end the whole process, as it runs at the bottom
    // of a thread.
    try {
      std::vector<KeptComparison> unused;
      {
        KeptList& list = last_compared();
        std::lock_guard lock(list.mutex);
        unused = take_unused(list.kept, std::chrono::steady_clock::now());
      }
      // `unused` is released here, outside the lock.
    } catch (...) {
      // Out of memory: try again at the next wake-up.
    }
  }
}

}  // namespace

// The NUL after each part keeps the parts from running together, and keep_in finds the roots by
// the first two of them. For the roots L and R the key starts with "L", NUL, "R", NUL.
std::string kept_key(const std::filesystem::path& left, const std::filesystem::path& right,
                     const FolderCompareOptions& options) {
  std::string key = root_prefix(left, right);
  key += "(None, None)";
  key.push_back('\0');
  key += options_text(comparison_options(options));
  return key;
}

std::vector<KeptComparison> take_unused(std::vector<KeptComparison>& kept, std::chrono::steady_clock::time_point now) {
  std::vector<KeptComparison> staying;
  std::vector<KeptComparison> unused;
  for (KeptComparison& entry : kept) {
    // The cast cuts off the fraction of a second: an entry unused for 599.9 seconds counts as 599
    // and stays, one at 600 goes. An entry used later than `now` stays too.
    const bool stays = now < entry.last_use ||
                       std::chrono::duration_cast<std::chrono::seconds>(now - entry.last_use) < kept_unused_limit;
    (stays ? staying : unused).push_back(std::move(entry));
  }
  kept = std::move(staying);
  return unused;
}

std::vector<KeptComparison> keep_in(std::vector<KeptComparison>& kept, KeptComparison added) {
  // The root prefix ends at the second NUL of the key.
  const std::size_t first = added.key.find('\0');
  const std::size_t second = first == std::string::npos ? std::string::npos : added.key.find('\0', first + 1);
  // A key with fewer than two NULs serves as its own prefix in full.
  const std::string prefix = added.key.substr(0, second == std::string::npos ? added.key.size() : second + 1);
  std::vector<KeptComparison> dropped;
  std::vector<KeptComparison> staying;
  staying.push_back(std::move(added));
  for (KeptComparison& entry : kept) {
    // `staying` already holds the added comparison, so at most two earlier ones fit. With c, b, a
    // kept, a new one for the roots of b gives b, c, a and drops the old b.
    const bool same_roots = entry.key.starts_with(prefix);
    (same_roots || staying.size() >= kept_limit ? dropped : staying).push_back(std::move(entry));
  }
  kept = std::move(staying);
  return dropped;
}

std::shared_ptr<const ComparedFolders> kept_comparison(const std::string& key) {
  KeptList& list = last_compared();
  std::lock_guard lock(list.mutex);
  for (KeptComparison& entry : list.kept) {
    if (entry.key != key) continue;
    // A use renews the time but not the place in the list, so a comparison in frequent use is
    // still pushed out once enough newer ones come in front of it.
    entry.last_use = std::chrono::steady_clock::now();
    return entry.compared;
  }
  return nullptr;
}

void keep_comparison(const std::string& key, std::shared_ptr<const ComparedFolders> compared) {
  // Declared outside the block so that it outlives the lock: freeing a large comparison must not
  // hold up other threads.
  std::vector<KeptComparison> dropped;
  {
    KeptList& list = last_compared();
    std::lock_guard lock(list.mutex);
    dropped = keep_in(list.kept, KeptComparison{key, std::move(compared), std::chrono::steady_clock::now()});
  }
  free_unused_kept_comparisons();
}

void free_unused_kept_comparisons() {
  static std::once_flag started;
  // Failures are caught inside the call, so the flag counts as done even when no thread could be
  // started, and it is not tried again.
  std::call_once(started, [] {
    try {
      std::thread sweeper([] {
        (void)pthread_setname_np(pthread_self(), sweeper_name);  // a name only helps debugging
        sweep_forever();
      });
      // A thread object destroyed while still joinable would end the process.
      sweeper.detach();
    } catch (...) {
      // Without the sweeper kept comparisons are only pushed out by newer ones.
    }
  });
}

}  // namespace quorvel::comparison::folder
