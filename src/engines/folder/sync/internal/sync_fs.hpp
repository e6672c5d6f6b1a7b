#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/io_error.hpp"

// The small file-system steps the run, the copies and the rollback share; every change goes
// through platform::sync_calls.
namespace quorvel::comparison::folder::sync_fs {

// A descriptor closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  ~Fd();
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

errors::IoError last_error();
errors::IoError error_of(int number);

// While one lives, a path below one of its roots is reached only through a descriptor of its
// folder opened beneath that root with no link followed on the way (the last part is never
// followed either), so a folder swapped for a link after it was checked leads nowhere outside.
// A link met fails with "{} is inside a symbolic link; Quorvel never writes through links".
// Other paths, and every path when none lives, are used as given.
class Confinement {
 public:
  explicit Confinement(const std::vector<std::filesystem::path>& roots);
  ~Confinement();
  Confinement(const Confinement&) = delete;
  Confinement& operator=(const Confinement&) = delete;
};

// The entry's own status; a link is not followed.
std::expected<struct stat, errors::IoError> own_status(const std::filesystem::path& path);
// Opens an existing entry for reading (O_NOFOLLOW and O_CLOEXEC added).
std::expected<Fd, errors::IoError> open_entry(const std::filesystem::path& path, int flags);
// Opens a folder to read its names and attributes or to flush it.
std::expected<Fd, errors::IoError> open_folder(const std::filesystem::path& path);
// Creates a file (O_CREAT, O_NOFOLLOW and O_CLOEXEC added).
std::expected<Fd, errors::IoError> create_file(const std::filesystem::path& path, int flags, mode_t mode);
std::expected<void, errors::IoError> make_symlink(const std::string& target, const std::filesystem::path& path);
std::expected<void, errors::IoError> make_folder(const std::filesystem::path& path, mode_t mode);
std::expected<void, errors::IoError> remove_file(const std::filesystem::path& path);
std::expected<void, errors::IoError> remove_folder(const std::filesystem::path& path);
std::expected<void, errors::IoError> change_mode(const std::filesystem::path& path, mode_t mode);
std::expected<void, errors::IoError> set_modified_time(const std::filesystem::path& path,
                                                       const struct timespec& modified);
std::expected<std::string, errors::IoError> read_link(const std::filesystem::path& path, std::size_t size_hint = 0);
// Creates the folder and every missing folder above it (0777 before the mask).
std::expected<void, errors::IoError> create_folders(const std::filesystem::path& folder);
// Renames only when nothing stands at `to`.
std::expected<void, errors::IoError> rename_entry(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames a file of our own over its earlier version.
std::expected<void, errors::IoError> replace_entry(const std::filesystem::path& from, const std::filesystem::path& to);
// Flushes a folder's entries to the disk; failures are ignored.
void flush_folder(const std::filesystem::path& folder);
// The names in a folder in byte order, "." and ".." left out.
std::expected<std::vector<std::string>, errors::IoError> sorted_names(const std::filesystem::path& folder);
// Writes the whole buffer, retrying interrupted writes.
std::expected<void, errors::IoError> write_all(int fd, std::string_view bytes);
// Fills the buffer from the file as far as it goes: the count read, or the error of the first
// failing read (an interrupted read is not retried).
std::expected<std::size_t, errors::IoError> read_full(int fd, char* buffer, std::size_t length);

}  // namespace quorvel::comparison::folder::sync_fs
