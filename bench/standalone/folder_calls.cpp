// The system calls a folder comparison of two trees cannot do without, and nothing else:
// `folder_calls [--bare] WALKERS COMPARERS OPENS LEFT RIGHT`. Each side's folders are listed
// (open, bulk directory reads, close) and every entry's own status read by name in its folder, on
// WALKERS threads a side; then every file present on both sides with equal sizes is compared as
// the comparison does, on COMPARERS threads with at most OPENS open calls at once (through the
// comparison's own semaphore): each file opened, its status read, read whole, its status read
// again to tell a change, closed. Prints the number of pairs compared and of those that differ.
// No path is resolved twice and no record is made: its time is the floor under any comparison
// that makes these calls. `--bare` leaves out the two status reads of each open file, to show
// what they cost.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/threads/semaphore.hpp"

namespace {

struct File {
  std::string relative;
  off_t size;
};

// One side's walk: a queue of folders that idle threads wait on until every folder is done.
class Walk {
 public:
  explicit Walk(std::string root) : root_(std::move(root)) { pending_.push_back(""); }

  void run(int threads) {
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back([this] { work(); });
    for (auto& thread : pool) thread.join();
  }
  std::vector<File> files;

 private:
  void work() {
    std::vector<char> bulk(32 * 1024);
    std::vector<File> found;
    for (;;) {
      std::string relative;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !pending_.empty() || busy_ == 0; });
        if (pending_.empty()) break;
        relative = std::move(pending_.front());
        pending_.pop_front();
        ++busy_;
      }
      std::vector<std::string> subfolders;
      list(relative, bulk, found, subfolders);
      std::lock_guard lock(mutex_);
      for (auto& sub : subfolders) pending_.push_back(std::move(sub));
      --busy_;
      wake_.notify_all();
    }
    std::lock_guard lock(mutex_);
    files.insert(files.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }

  void list(const std::string& relative, std::vector<char>& bulk, std::vector<File>& found,
            std::vector<std::string>& subfolders) {
    const std::string path = relative.empty() ? root_ : root_ + "/" + relative;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    for (;;) {
      const ssize_t got = ::getdents64(fd, bulk.data(), bulk.size());
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(bulk.data() + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat status {};
        if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::string inner = relative.empty() ? std::string(name) : relative + "/" + name;
        if (S_ISDIR(status.st_mode)) {
          subfolders.push_back(std::move(inner));
        } else if (S_ISREG(status.st_mode)) {
          found.push_back(File{std::move(inner), status.st_size});
        }
      }
    }
    ::close(fd);
  }

  std::string root_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> pending_;
  int busy_ = 0;
};

quorvel::threads::Semaphore* opening = nullptr;
bool bare = false;

// Reads one file whole into `buffer`; false when anything fails or it changed while read.
bool read_checked(const std::string& path, off_t size, std::vector<char>& buffer) {
  opening->acquire();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  opening->release();
  if (fd < 0) return false;
  struct stat before {};
  struct stat after {};
  bool fine = bare || (::fstat(fd, &before) == 0 && before.st_size == size);
  buffer.resize(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  while (fine && filled < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got <= 0) fine = false;
    else filled += static_cast<std::size_t>(got);
  }
  fine = fine && (bare || (::fstat(fd, &after) == 0 && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec &&
                           after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_size == before.st_size));
  ::close(fd);
  return fine;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) {
    bare = true;
    --argc;
    ++argv;
  }
  if (argc != 6) {
    std::fprintf(stderr, "usage: folder_calls [--bare] WALKERS COMPARERS OPENS LEFT RIGHT\n");
    return 2;
  }
  const int walkers = std::max(1, std::atoi(argv[1]));
  const int comparers = std::max(1, std::atoi(argv[2]));
  quorvel::threads::Semaphore slots(std::max(1, std::atoi(argv[3])));
  opening = &slots;
  Walk left(argv[4]);
  Walk right(argv[5]);
  std::thread other([&] { right.run(walkers); });
  left.run(walkers);
  other.join();
  const auto by_path = [](const File& a, const File& b) { return a.relative < b.relative; };
  std::sort(left.files.begin(), left.files.end(), by_path);
  std::sort(right.files.begin(), right.files.end(), by_path);
  std::vector<std::pair<const File*, const File*>> pairs;
  for (auto l = left.files.begin(), r = right.files.begin(); l != left.files.end() && r != right.files.end();) {
    if (l->relative < r->relative) {
      ++l;
    } else if (r->relative < l->relative) {
      ++r;
    } else {
      if (l->size == r->size) pairs.emplace_back(&*l, &*r);
      ++l;
      ++r;
    }
  }
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> differ{0};
  const std::string left_root = argv[4];
  const std::string right_root = argv[5];
  std::vector<std::thread> pool;
  for (int i = 0; i < comparers; ++i)
    pool.emplace_back([&] {
      std::vector<char> a;
      std::vector<char> b;
      for (std::size_t at; (at = next.fetch_add(1)) < pairs.size();) {
        const auto [l, r] = pairs[at];
        const bool read = read_checked(left_root + "/" + l->relative, l->size, a) &&
                          read_checked(right_root + "/" + r->relative, r->size, b);
        if (!read || a != b) differ.fetch_add(1);
      }
    });
  for (auto& thread : pool) thread.join();
  std::printf("%zu pairs compared, %zu differ\n", pairs.size(), differ.load());
  return 0;
}
