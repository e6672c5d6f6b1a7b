#include "base/file_io/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "base/file_io/huge_pages.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::file_io {

namespace {

// Reads from this size on have their second half faulted in by a helper while the first is read:
// zeroing the fresh pages is most of what such a read costs, and two threads zero them sooner.
constexpr std::size_t faulted_together = std::size_t{16} << 20;

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

int File::release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::expected<void, errors::IoError> File::close() {
  const int fd = release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return std::unexpected(errors::IoError::from_errno(errno));
  return {};
}

std::expected<File, errors::IoError> File::open(const std::filesystem::path& path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errors::IoError::from_errno(errno));
  return File(fd);
}

std::expected<File, errors::IoError> File::open_read(const std::filesystem::path& path) { return open(path, O_RDONLY); }

std::expected<std::size_t, errors::IoError> File::read_some(std::span<char> buffer) const {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errors::IoError::from_errno(errno));
  }
}

std::expected<std::size_t, errors::IoError> File::read_up_to(std::span<char> buffer) const {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto n = read_some(buffer.subspan(filled));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    filled += *n;
  }
  return filled;
}

std::expected<std::size_t, errors::IoError> File::read_up_to_at(std::span<char> buffer, std::uint64_t offset) const {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::pread(fd_, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(offset + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errors::IoError::from_errno(errno));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

std::expected<std::string, errors::IoError> File::read_rest(std::uint64_t limit) const {
  std::string bytes;
  constexpr std::size_t block = 65'536;
  // A regular file is read into a buffer of its remaining size (one byte more, to see the end or
  // a file that grew), so large files are neither copied while growing nor zero-filled first.
  std::size_t room = block;
  struct stat status {};
  if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at >= 0 && status.st_size >= at) room = static_cast<std::size_t>(status.st_size - at) + 1;
  }
  std::optional<errors::IoError> failure;
  while (bytes.size() < limit && !failure) {
    const std::size_t old = bytes.size();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room, limit - old));
    bool ended = false;
    // A large text is read once and then worked on throughout: it lies on huge pages.
    reserve_on_huge_pages(bytes, old + want);
    threads::ScopedThread helper;
    if (want >= faulted_together) {
      char* half = bytes.data() + old + want / 2;
      const std::size_t rest = want - want / 2;
      // No helper: the read faults the pages in itself.
      if (auto started = threads::ScopedThread::start({"fault-in"}, [half, rest] { fault_in(half, rest); }))
        helper = std::move(*started);
    }
    bytes.resize_and_overwrite(old + want, [&](char* data, std::size_t) {
      auto n = read_some(std::span<char>(data + old, want));
      if (!n) {
        failure = n.error();
        return old;
      }
      ended = *n == 0;
      return old + *n;
    });
    (void)helper.join();
    if (ended) break;
    // Fill what is already allocated before growing.
    room = bytes.capacity() > bytes.size() ? bytes.capacity() - bytes.size() : std::max(bytes.size(), block);
  }
  if (failure) return std::unexpected(std::move(*failure));
  return bytes;
}

std::expected<void, errors::IoError> File::write_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errors::IoError::from_errno(errno));
    if (n == 0) return std::unexpected(errors::IoError::of_class(errors::IoClass::Other, "nothing could be written"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::uint64_t, errors::IoError> File::size() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return std::unexpected(errors::IoError::from_errno(errno));
  return static_cast<std::uint64_t>(status.st_size);
}

std::optional<std::string> leading_bytes(const std::filesystem::path& path, std::size_t count) {
  auto file = File::open_read(path);
  if (!file) return std::nullopt;
  std::string bytes(count, '\0');
  auto n = file->read_up_to(bytes);
  if (!n) return std::nullopt;
  bytes.resize(*n);
  return bytes;
}

std::filesystem::path temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  return "/tmp";
}

errors::IoError unexpected_end() {
  return errors::IoError::of_class(errors::IoClass::Other, "the file ended before it could be read whole");
}

}  // namespace quorvel::file_io
