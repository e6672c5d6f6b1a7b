#include "base/platform/sync_calls.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace quorvel::platform::sync_calls {

namespace {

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
  std::uint64_t at = 0;
  int number = EIO;
  bool print_counts = false;
};

// One synchronization runs at a time, on one thread; the counts belong to it.
Fault fault;
std::array<std::uint64_t, CALL_KINDS> counts{};

std::optional<std::size_t> call_named(std::string_view name) {
  for (std::size_t i = 0; i < NAMES.size(); ++i)
    if (name == NAMES[i]) return i;
  return std::nullopt;
}

std::optional<std::uint64_t> number_in(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

Fault read_fault() {
  Fault read;
  const char* value = std::getenv(FAULT_VARIABLE);
  if (value == nullptr) return read;
  const std::string_view text(value);
  if (text == "count") {
    read.print_counts = true;
    return read;
  }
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
  const std::uint64_t n = ++counts[index];
  if (fault.action == Action::none || fault.call != index || fault.at != n) return 0;
  if (fault.action == Action::kill) ::raise(SIGKILL);
  if (fault.action == Action::fail) return fault.number;
  return 0;
}

void after(Call call) {
  const auto index = static_cast<std::size_t>(call);
  if (fault.action == Action::kill_after && fault.call == index && fault.at == counts[index]) ::raise(SIGKILL);
}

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

int create_file(const char* path, int flags, mode_t mode) {
  return guarded<int>(Call::write, [&] { return ::open(path, flags | O_CREAT | O_CLOEXEC, mode); });
}

int make_symlink(const char* target, const char* path) {
  return guarded<int>(Call::write, [&] { return ::symlink(target, path); });
}

int rename_noreplace(const char* from, const char* to) {
  return guarded<int>(Call::rename, [&] { return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); });
}

int rename_replace(const char* from, const char* to) {
  return guarded<int>(Call::rename, [&] { return ::rename(from, to); });
}

int flush(int fd) {
  return guarded<int>(Call::fsync, [&] { return ::fsync(fd); });
}

int make_folder(const char* path, mode_t mode) {
  return guarded<int>(Call::mkdir, [&] { return ::mkdir(path, mode); });
}

int remove_file(const char* path) {
  return guarded<int>(Call::unlink, [&] { return ::unlink(path); });
}

int remove_folder(const char* path) {
  return guarded<int>(Call::unlink, [&] { return ::rmdir(path); });
}

int clone(int to, int from) {
  return guarded<int>(Call::clone, [&] { return ::ioctl(to, FICLONE, from); });
}

ssize_t copy_range(int from, int to, std::size_t size) {
  return guarded<ssize_t>(Call::copy, [&] { return ::copy_file_range(from, nullptr, to, nullptr, size, 0); });
}

int set_attribute(const char* path, const char* name, const void* value, std::size_t size) {
  return guarded<int>(Call::xattr, [&] { return ::lsetxattr(path, name, value, size, 0); });
}

int set_attribute_fd(int fd, const char* name, const void* value, std::size_t size) {
  return guarded<int>(Call::xattr, [&] { return ::fsetxattr(fd, name, value, size, 0); });
}

int remove_attribute(const char* path, const char* name) {
  return guarded<int>(Call::xattr, [&] { return ::lremovexattr(path, name); });
}

int change_mode(const char* path, mode_t mode) {
  return guarded<int>(Call::chmod, [&] { return ::fchmodat(AT_FDCWD, path, mode, 0); });
}

int change_mode_fd(int fd, mode_t mode) {
  return guarded<int>(Call::chmod, [&] { return ::fchmod(fd, mode); });
}

int change_flags_fd(int fd, int flags) {
  return guarded<int>(Call::chmod, [&] { return ::ioctl(fd, FS_IOC_SETFLAGS, &flags); });
}

int set_modified_time(const char* path, const struct timespec& modified) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
  return guarded<int>(Call::utimens, [&] { return ::utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW); });
}

int set_modified_time_fd(int fd, const struct timespec& modified) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
  return guarded<int>(Call::utimens, [&] { return ::futimens(fd, times); });
}

}  // namespace quorvel::platform::sync_calls
