#include "engines/folder/sync/internal/sync_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/platform/sync_calls.hpp"

namespace quorvel::comparison::folder::sync_fs {

namespace calls = platform::sync_calls;

namespace {

// Larger reads are split, as some systems refuse them.
constexpr std::size_t LARGEST_READ = 2'147'483'647;

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

errors::IoError last_error() { return errors::IoError::from_errno(errno); }
errors::IoError error_of(int number) { return errors::IoError::from_errno(number); }

std::expected<struct stat, errors::IoError> own_status(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::unexpected(last_error());
  return status;
}

std::expected<void, errors::IoError> create_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::filesystem::path at = folder;
  while (!at.empty()) {
    struct stat status {};
    if (::stat(at.c_str(), &status) == 0) {
      if (!S_ISDIR(status.st_mode)) return std::unexpected(error_of(EEXIST));
      break;
    }
    if (errno != ENOENT) return std::unexpected(last_error());
    missing.push_back(at);
    if (!at.has_relative_path()) break;
    std::filesystem::path parent = at.parent_path();
    if (parent == at) break;
    at = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (calls::make_folder(it->c_str(), 0777) == 0) continue;
    const int number = errno;
    struct stat status {};
    if (number == EEXIST && ::stat(it->c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
    return std::unexpected(error_of(number));
  }
  return {};
}

std::expected<void, errors::IoError> rename_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (calls::rename_noreplace(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

void flush_folder(const std::filesystem::path& folder) {
  const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)calls::flush(fd.get());
}

std::expected<std::vector<std::string>, errors::IoError> sorted_names(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return std::unexpected(last_error());
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(last_error());
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::expected<void, errors::IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = calls::write_some(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (wrote == 0) return std::unexpected(error_of(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

std::expected<std::size_t, errors::IoError> read_full(int fd, char* buffer, std::size_t length) {
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t got = ::read(fd, buffer + filled, std::min(length - filled, LARGEST_READ));
    if (got < 0) return std::unexpected(last_error());
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

}  // namespace quorvel::comparison::folder::sync_fs
