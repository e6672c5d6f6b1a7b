/*
 * Copies data and extended attributes between two open files and clears the flags that lock a file
 * against change. The data copy steps down from a clone to copy_range to plain reads and writes,
 * and only on errors that can mean the method does not apply; any other error ends it. The int
 * results are 0 or an errno value.
 */
#include "base/platform/file_copy.hpp"
#include "base/platform/attribute_bytes.hpp"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform/sync_calls.hpp"

namespace quorvel::platform {

namespace {

constexpr std::size_t COPY_CHUNK = 1u << 30;
constexpr std::size_t READ_WRITE_BLOCK = 1u << 20;

// Errors after which the next copying method is tried, such as EXDEV for two volumes or ENOTTY for
// an ioctl the file system does not know. If the cause is a real one, such as a closed descriptor,
// the reads and writes tried last report it.
bool unsupported(int number) {
  return number == EXDEV || number == EINVAL || number == ENOSYS || number == EOPNOTSUPP || number == ENOTTY ||
         number == ENOTSUP || number == EBADF || number == EPERM;
}

// Starts at the current offsets of both files, so it can also finish what copy_range began.
int read_write_rest(int from, int to) {
  std::vector<char> block(READ_WRITE_BLOCK);
  for (;;) {
    const ssize_t got = ::read(from, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    std::size_t done = 0;
    // A write may take only part of the block; done marks where the next one starts.
    while (done < static_cast<std::size_t>(got)) {
      const ssize_t wrote = sync_calls::write_some(to, block.data() + done, static_cast<std::size_t>(got) - done);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (wrote == 0) return EIO;
      done += static_cast<std::size_t>(wrote);
    }
  }
}

}  // namespace

int copy_file_data(int from, int to) {
  if (sync_calls::clone(to, from) == 0) {
    struct stat status {};
    if (::fstat(from, &status) != 0) return errno;
    // Moves both offsets to the end, where the other two ways arrive by copying.
    if (::lseek(from, status.st_size, SEEK_SET) < 0 || ::lseek(to, status.st_size, SEEK_SET) < 0) return errno;
    return 0;
  }
  if (!unsupported(errno)) return errno;
  for (;;) {
    const ssize_t copied = sync_calls::copy_range(from, to, COPY_CHUNK);
    if (copied == 0) return 0;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    if (unsupported(errno)) return read_write_rest(from, to);
    return errno;
  }
}

bool attribute_never_copied(const char* name) {
  const std::string_view text(name);
  return text.starts_with("security.") || text == "com.apple.provenance" || text == "com.apple.macl";
}

int copy_file_attributes(int from, int to) {
  const auto names = attribute_bytes([&](char* buffer, std::size_t size) { return ::flistxattr(from, buffer, size); });
  // A source volume without attributes has nothing to copy, which counts as success.
  if (!names) return (errno == ENOTSUP || errno == EOPNOTSUPP) ? 0 : errno;
  for (std::size_t at = 0; at < names->size();) {
    const char* name = names->data() + at;
    // Steps past the name and its NUL before the checks, so that a continue cannot meet the same
    // name again. A name of six letters at 0 puts the next one at 7.
    at += std::strlen(name) + 1;
    if (*name == '\0' || attribute_never_copied(name)) continue;
    const auto value = attribute_bytes([&](char* buffer, std::size_t size) { return ::fgetxattr(from, name, buffer, size); });
    if (!value) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return errno;
    }
    if (sync_calls::set_attribute_fd(to, name, value->data(), value->size()) != 0) {
      // One attribute the target cannot hold does not keep the others from being copied.
      if (errno == ENOTSUP || errno == EOPNOTSUPP) continue;
      return errno;
    }
  }
  return 0;
}

int unlock_file(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return (errno == ENOTTY || errno == ENOTSUP || errno == EINVAL) ? 0 : errno;
  constexpr int LOCKS = FS_IMMUTABLE_FL | FS_APPEND_FL;
  if ((flags & LOCKS) == 0) return 0;
  // Only the two lock bits are taken out; the other flags are handed back as they were read.
  if (sync_calls::change_flags_fd(fd, flags & ~LOCKS) != 0) return errno;
  return 0;
}

}  // namespace quorvel::platform
