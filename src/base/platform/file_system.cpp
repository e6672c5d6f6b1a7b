/*
 * Wraps the Linux calls for syncing, extended attributes, read hints and random bytes in small
 * functions that mostly report failure by their return value. The attribute readers leave sizing
 * the buffer to attribute_bytes and use the calls that act on a link itself.
 */
#include "base/platform/file_system.hpp"
#include "base/platform/attribute_bytes.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel::platform {

std::optional<int> full_sync(int fd, const std::filesystem::path& folder) {
  // The content goes first: a folder entry that reached the disk earlier could name a file whose
  // bytes had not.
  if (::fsync(fd) != 0) return errno;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  const int result = ::fsync(dir);
  // Saved at once, since close may change errno.
  const int error = errno;
  ::close(dir);
  if (result != 0) return error;
  return std::nullopt;
}

std::optional<std::vector<std::string>> extended_attribute_names(const std::filesystem::path& path) {
  auto list = attribute_bytes([&](char* buffer, std::size_t size) { return ::llistxattr(path.c_str(), buffer, size); });
  if (!list) return std::nullopt;
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < list->size()) {
    const std::size_t end = list->find('\0', start);
    // A last name without a closing NUL still counts and ends where the list does; empty names are
    // passed over below.
    const std::size_t stop = end == std::string::npos ? list->size() : end;
    if (stop > start) names.emplace_back(list->substr(start, stop - start));
    start = stop + 1;
  }
  return names;
}

std::optional<std::string> extended_attribute(const std::filesystem::path& path, const std::string& name) {
  return attribute_bytes(
      [&](char* buffer, std::size_t size) { return ::lgetxattr(path.c_str(), name.c_str(), buffer, size); });
}

bool set_extended_attribute(const std::filesystem::path& path, const std::string& name, const std::string& value) {
  // Flag 0 creates the attribute or replaces the value it has.
  return ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

void read_past_cache(int fd) { (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE); }

std::optional<std::uint64_t> clone_identifier(const std::filesystem::path&) { return std::nullopt; }

bool random_bytes(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // getrandom may give fewer bytes than asked for, so out and size move on by what came. An
    // empty buffer succeeds without a call.
    const ssize_t n = ::getrandom(out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace quorvel::platform
