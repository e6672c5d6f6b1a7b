/*
 * Answers the checks' file-system questions with plain POSIX calls. A failed call becomes an
 * IoError built from errno at once, while a failed volume query just yields no number. The class
 * holds no state, so one instance, built on first use, serves every caller by const reference.
 */
#include "engines/folder/sync/disk.hpp"

#include <dirent.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace quorvel::comparison::folder {

namespace {

class SystemDisk final : public Disk {
 public:
  std::expected<struct stat, errors::IoError> own_status(const std::filesystem::path& path) const override {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::unexpected(errors::IoError::from_errno(errno));
    return status;
  }

  std::expected<struct stat, errors::IoError> status(const std::filesystem::path& path) const override {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::unexpected(errors::IoError::from_errno(errno));
    return status;
  }

  std::expected<std::vector<std::string>, errors::IoError> names_in(const std::filesystem::path& folder) const override {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return std::unexpected(errors::IoError::from_errno(errno));
    std::vector<std::string> names;
    for (;;) {
      // readdir returns null both at the end and on failure, and leaves errno alone at the end; a
      // stale value would turn a complete listing into an error.
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) return std::unexpected(errors::IoError::from_errno(errno));
        return names;
      }
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
  }

  std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) const override {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
    // f_bavail counts units of f_frsize: 1000 units of 4096 bytes give 4096000.
    return static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
  }
};

}  // namespace

const Disk& real_disk() {
  static const SystemDisk disk;
  return disk;
}

// Below a plain file, as in a.txt/b, nothing can exist either, so both classes mean absent.
bool is_not_found(const errors::IoError& error) noexcept {
  return error.io_class == errors::IoClass::NotFound || error.io_class == errors::IoClass::NotADirectory;
}

}  // namespace quorvel::comparison::folder
