/*
 * Wraps the system calls that change the disk so that each is counted and can be made to fail or
 * to kill the process at a chosen occurrence. A wrapper hands its system call as a lambda to
 * `guarded`, which runs `before`, the call and `after` around the shared `counts` and `fault`.
 * `begin_run` resets both, so it has to come before the calls it is to govern. Opening below a
 * root stands apart and goes uncounted: it tries openat2 first and falls back to a walk part by
 * part.
 */
#include "base/platform/sync_calls.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace quorvel::platform::sync_calls {

namespace {

// Indexed by the value of `Call`, so the order has to match the enum; otherwise a fault would hit
// the wrong kind of call.
constexpr std::array<const char*, CALL_KINDS> NAMES = {"write", "rename", "fsync", "mkdir", "unlink",
                                                       "clone", "copy",   "xattr", "chmod", "utimens"};

struct ErrnoName {
  const char* name;
  int number;
};
constexpr ErrnoName ERRNO_NAMES[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EPERM", EPERM},   {"EROFS", EROFS},
    {"ENOENT", ENOENT}, {"EEXIST", EEXIST}, {"EXDEV", EXDEV},   {"ENOTDIR", ENOTDIR}, {"EDQUOT", EDQUOT},
    {"EINTR", EINTR},   {"EBUSY", EBUSY},   {"EINVAL", EINVAL}, {"ENOTSUP", ENOTSUP}, {"EMFILE", EMFILE},
};

enum class Action { none, fail, kill, kill_after };

struct Fault {
  Action action = Action::none;
  std::size_t call = 0;
  // Counted from 1, since `before` raises the count ahead of comparing.
  std::uint64_t at = 0;
  int number = EIO;
  bool print_counts = false;
};

// One synchronization runs at a time, on one thread; the counts belong to it.
Fault fault;
std::array<std::uint64_t, CALL_KINDS> counts{};
void (*test_hook)(Call, std::uint64_t, void*) = nullptr;
void* test_hook_context = nullptr;
bool walk_parts = false;

std::optional<std::size_t> call_named(std::string_view name) {
  for (std::size_t i = 0; i < NAMES.size(); ++i)
    if (name == NAMES[i]) return i;
  return std::nullopt;
}

// Accepts digits only, at most 18 of them: the largest such value, 10^18 - 1, fits in 64 bits, so
// the multiplication cannot overflow.
std::optional<std::uint64_t> number_in(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Text that does not parse gives a default `Fault`, whose action is none, so nothing is injected.
Fault read_fault() {
  Fault read;
  const char* value = std::getenv(FAULT_VARIABLE);
  if (value == nullptr) return read;
  const std::string_view text(value);
  if (text == "count") {
    read.print_counts = true;
    return read;
  }
  // Splits at colons into at most four parts: "fail:rename:2" gives "fail", "rename" and "2", with
  // `found` at 3.
  std::array<std::string_view, 4> parts{};
  std::size_t found = 0;
  std::size_t start = 0;
  while (found < parts.size()) {
    const std::size_t end = text.find(':', start);
    parts[found++] = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (found < 3) return read;
  const auto call = call_named(parts[1]);
  const auto at = number_in(parts[2]);
  if (!call || !at || *at == 0) return read;
  Action action = Action::none;
  if (parts[0] == "fail") action = Action::fail;
  else if (parts[0] == "kill") action = Action::kill;
  else if (parts[0] == "kill-after") action = Action::kill_after;
  if (action == Action::none) return read;
  read.action = action;
  read.call = *call;
  read.at = *at;
  // A number from 1 to 4095 is taken as it is, so "fail:write:3:28" fails the third write with
  // error 28. Anything else is looked up by name, and a name not in the table leaves the default
  // EIO.
  if (found == 4 && action == Action::fail) {
    if (const auto number = number_in(parts[3]); number && *number > 0 && *number < 4096) {
      read.number = static_cast<int>(*number);
    } else {
      for (const ErrnoName& known : ERRNO_NAMES)
        if (parts[3] == known.name) read.number = known.number;
    }
  }
  return read;
}

// Counts the call; the error number it is to fail with, or 0.
int before(Call call) {
  const auto index = static_cast<std::size_t>(call);
  // With "fail:rename:2" the first rename counts 1 and goes ahead, the second counts 2 and gets
  // the error number, and the third counts 3 and goes ahead again.
  const std::uint64_t n = ++counts[index];
  // The hook runs before the fault is checked, so it also sees a call about to fail or be killed.
  if (test_hook != nullptr) {
    const int saved = errno;
    test_hook(call, n, test_hook_context);
    errno = saved;
  }
  if (fault.action == Action::none || fault.call != index || fault.at != n) return 0;
  if (fault.action == Action::kill) ::raise(SIGKILL);
  if (fault.action == Action::fail) return fault.number;
  return 0;
}

// Runs whether the system call succeeded or not; `before` has already raised the count, so it is
// compared as it stands.
void after(Call call) {
  const auto index = static_cast<std::size_t>(call);
  if (fault.action == Action::kill_after && fault.call == index && fault.at == counts[index]) ::raise(SIGKILL);
}

// An injected failure looks real to the caller, with errno set and -1 returned, but `body` is not
// run, so the disk is untouched. After a real call errno is saved around `after`, so the caller
// reads the error of its own call.
template <typename Result, typename Body>
Result guarded(Call call, Body body) {
  if (const int number = before(call)) {
    errno = number;
    return static_cast<Result>(-1);
  }
  const Result result = body();
  const int saved = errno;
  after(call);
  errno = saved;
  return result;
}

}  // namespace

void begin_run() {
  counts = {};
  fault = read_fault();
}

void end_run() {
  if (!fault.print_counts) return;
  std::string line = "sync calls:";
  for (std::size_t i = 0; i < NAMES.size(); ++i) {
    line += ' ';
    line += NAMES[i];
    line += '=';
    line += std::to_string(counts[i]);
  }
  line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

std::uint64_t count_of(Call call) { return counts[static_cast<std::size_t>(call)]; }
const char* name_of(Call call) { return NAMES[static_cast<std::size_t>(call)]; }

ssize_t write_some(int fd, const void* bytes, std::size_t size) {
  return guarded<ssize_t>(Call::write, [&] { return ::write(fd, bytes, size); });
}

// A file already at the name is opened unless the caller adds O_EXCL to `flags`.
int create_file(int dir, const char* name, int flags, mode_t mode) {
  return guarded<int>(Call::write, [&] { return ::openat(dir, name, flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode); });
}

int make_symlink(const char* target, int dir, const char* name) {
  return guarded<int>(Call::write, [&] { return ::symlinkat(target, dir, name); });
}

// The kernel checks and renames in one step, so an entry that appears at `to` meanwhile gives
// EEXIST instead of being overwritten.
int rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
  return guarded<int>(Call::rename, [&] { return ::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE); });
}

int rename_replace(int from_dir, const char* from, int to_dir, const char* to) {
  return guarded<int>(Call::rename, [&] { return ::renameat(from_dir, from, to_dir, to); });
}

int flush(int fd) {
  return guarded<int>(Call::fsync, [&] { return ::fsync(fd); });
}

int make_folder(int dir, const char* name, mode_t mode) {
  return guarded<int>(Call::mkdir, [&] { return ::mkdirat(dir, name, mode); });
}

int remove_file(int dir, const char* name) {
  return guarded<int>(Call::unlink, [&] { return ::unlinkat(dir, name, 0); });
}

int remove_folder(int dir, const char* name) {
  return guarded<int>(Call::unlink, [&] { return ::unlinkat(dir, name, AT_REMOVEDIR); });
}

// The destination comes first, the reverse of `copy_range`: FICLONE is issued on the receiving
// file, with the source descriptor as its argument.
int clone(int to, int from) {
  return guarded<int>(Call::clone, [&] { return ::ioctl(to, FICLONE, from); });
}

// Null offsets make both descriptors use and advance their own file positions, so repeated calls
// continue where the last one stopped. Fewer bytes than `size` may be copied.
ssize_t copy_range(int from, int to, std::size_t size) {
  return guarded<ssize_t>(Call::copy, [&] { return ::copy_file_range(from, nullptr, to, nullptr, size, 0); });
}

int set_attribute_fd(int fd, const char* name, const void* value, std::size_t size) {
  return guarded<int>(Call::xattr, [&] { return ::fsetxattr(fd, name, value, size, 0); });
}

int remove_attribute_fd(int fd, const char* name) {
  return guarded<int>(Call::xattr, [&] { return ::fremovexattr(fd, name); });
}

// The C library refuses a link as the last part and changes anything else through a descriptor
// of the entry itself, so a link put in its place meanwhile is never followed.
int change_mode(int dir, const char* name, mode_t mode) {
  return guarded<int>(Call::chmod, [&] { return ::fchmodat(dir, name, mode, AT_SYMLINK_NOFOLLOW); });
}

int change_mode_fd(int fd, mode_t mode) {
  return guarded<int>(Call::chmod, [&] { return ::fchmod(fd, mode); });
}

int change_flags_fd(int fd, int flags) {
  return guarded<int>(Call::chmod, [&] { return ::ioctl(fd, FS_IOC_SETFLAGS, &flags); });
}

int set_modified_time(int dir, const char* name, const struct timespec& modified) {
  // UTIME_OMIT leaves the access time as it is; only the modification time is set.
  const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
  return guarded<int>(Call::utimens, [&] { return ::utimensat(dir, name, times, AT_SYMLINK_NOFOLLOW); });
}

int set_modified_time_fd(int fd, const struct timespec& modified) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
  return guarded<int>(Call::utimens, [&] { return ::futimens(fd, times); });
}

namespace {

// A part that is a link reads as ELOOP, whatever the open said of it.
int part_error(int dir, const char* part, int number) {
  // Opening a link with O_DIRECTORY and O_NOFOLLOW gives ENOTDIR, just as a plain file does, so
  // the entry itself is examined to tell them apart.
  struct stat status {};
  if ((number == ENOTDIR || number == ELOOP) && ::fstatat(dir, part, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(status.st_mode))
    return ELOOP;
  return number;
}

int walk_beneath(int root, std::string_view relative, int flags) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    // Refused while splitting, before any folder is opened.
    if (part == "..") {
      errno = EXDEV;
      return -1;
    }
    // Empty and "." parts are dropped: "a//./b/" is walked as "a", then "b".
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  if (!relative.empty() && relative.front() == '/') {
    errno = EXDEV;
    return -1;
  }
  if (parts.empty()) return ::openat(root, ".", flags | O_CLOEXEC);
  int at = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const int opened = ::openat(at, parts[i].c_str(),
                                last ? flags | O_NOFOLLOW | O_CLOEXEC : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int number = opened < 0 ? part_error(at, parts[i].c_str(), errno) : 0;
    // The error number was taken above because close may change errno. `root` belongs to the
    // caller and stays open; each folder opened on the way is closed once the next part has been
    // tried.
    if (at != root) ::close(at);
    if (opened < 0) {
      errno = number;
      return -1;
    }
    at = opened;
  }
  return at;
}

// Kernels before 5.6 have no openat2; a sandbox may refuse it the same way.
bool openat2_missing = false;
// A rename elsewhere on the system makes a confined lookup ask to be tried again.
constexpr int BENEATH_ATTEMPTS = 8;

}  // namespace

int open_beneath(int root, const char* relative, int flags) {
  if (!walk_parts && !openat2_missing) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // openat2 rejects an empty path with ENOENT, so "." names the root instead.
    const char* path = *relative == '\0' ? "." : relative;
    for (int attempt = 0; attempt < BENEATH_ATTEMPTS; ++attempt) {
      const long opened = ::syscall(SYS_openat2, root, path, &how, sizeof how);
      if (opened >= 0) return static_cast<int>(opened);
      // After the eighth such answer the loop ends and the caller gets -1 with errno still EAGAIN
      // or EINTR.
      if (errno == EAGAIN || errno == EINTR) continue;
      if (errno != ENOSYS) return -1;
      // Remembered for the life of the process, so later opens go straight to the walk.
      openat2_missing = true;
      break;
    }
    if (!openat2_missing) return -1;
  }
  return walk_beneath(root, relative, flags);
}

void walk_parts_for_tests(bool walk) { walk_parts = walk; }

void set_hook_for_tests(void (*hook)(Call, std::uint64_t, void*), void* context) {
  test_hook = hook;
  test_hook_context = context;
}

}  // namespace quorvel::platform::sync_calls
