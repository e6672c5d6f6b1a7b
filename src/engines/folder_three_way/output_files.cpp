/*
 * Creates folders and puts files into place so that a file appears under its final name only when
 * complete. A NewFile is used in a fixed order: open, then writing, copying and permissions, then
 * finish, which renames it. A non-empty temporary_ marks a file that is still unfinished, and the
 * destructor deletes that one. Failures come back as values, and an empty optional means success.
 */
#include "engines/folder_three_way/output_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "engines/folder_three_way/pieces.hpp"

namespace quorvel::comparison::folder_three_way {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t COPY_BUFFER_BYTES = 1 << 20;
// The most asked of the kernel in one call, 64 MiB; larger files take several rounds.
constexpr std::size_t COPY_RANGE_BYTES = std::size_t{1} << 26;
// A clash with a name already there (from a crashed run) is retried under another name.
constexpr int TEMPORARY_NAME_TRIES = 8;

// Short, whatever the target's length, so that a name at the disk's limit still gets one.
std::string temporary_name() {
  // One generator for each thread, so no lock is needed.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return fmt::format(".quorvel-partial-{:016x}", random());
}

}  // namespace

// Climbs to the nearest existing folder and creates on the way back: for a/b/c with nothing there,
// a, then a/b, then a/b/c.
std::optional<errors::AppError> make_folders(const fs::path& folder) {
  struct stat facts {};
  if (::stat(folder.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode)) return std::nullopt;
  const fs::path parent = folder.parent_path();
  // The root is its own parent, and a relative path ends in an empty one; both must end the
  // recursion.
  if (!parent.empty() && parent != folder)
    if (auto failure = make_folders(parent)) return failure;
  if (::mkdir(folder.c_str(), 0777) == 0) return std::nullopt;
  // Saved at once, since the stat below can overwrite errno.
  const int error = errno;
  // Something else may have made the folder since the first check, which is fine; a file of that
  // name is not.
  if (error == EEXIST && ::stat(folder.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode)) return std::nullopt;
  return not_written(folder, errors::IoError::from_errno(error));
}

NewFile::~NewFile() {
  if (temporary_.empty()) return;
  file_ = file_io::File();
  ::unlink(temporary_.c_str());
}

std::optional<errors::AppError> NewFile::open(const fs::path& target, unsigned mode) {
  target_ = target;
  for (int attempt = 0;; ++attempt) {
    // In the target's own folder, so the final rename does not have to cross file systems.
    fs::path temporary = target.parent_path() / temporary_name();
    auto opened = file_io::File::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (opened) {
      file_ = std::move(*opened);
      temporary_ = std::move(temporary);
      cover_ = sources::RemovalOnSignal(temporary_);
      return std::nullopt;
    }
    // Only a name clash is retried, 8 attempts in all; other errors end the loop at once.
    if (opened.error().os_number != EEXIST || attempt + 1 == TEMPORARY_NAME_TRIES)
      return not_written(target, opened.error());
  }
}

std::optional<errors::AppError> NewFile::write(std::string_view bytes) {
  if (auto written = file_.write_all(bytes); !written) return not_written(target_, written.error());
  return std::nullopt;
}

std::optional<errors::AppError> NewFile::copy_from(int source_fd) {
  // The kernel copies while it can; any refusal falls back to reading and writing, which tells a
  // failing read from a failing write. Both move the same file positions.
  while (true) {
    const ssize_t copied = ::copy_file_range(source_fd, nullptr, file_.fd(), nullptr, COPY_RANGE_BYTES, 0);
    if (copied > 0) continue;
    if (copied == 0) return std::nullopt;
    if (errno == EINTR) continue;
    break;
  }
  std::vector<char> buffer(COPY_BUFFER_BYTES);
  // File closes what it holds, so it gets a duplicate and the caller keeps source_fd. The
  // duplicate shares the file position, so reading goes on where the kernel's copying stopped.
  const file_io::File source(::dup(source_fd));
  if (!source) return errors::AppError::io(errors::IoError::from_errno(errno));
  while (true) {
    auto read = source.read_some(buffer);
    if (!read) return errors::AppError::io(read.error());
    if (*read == 0) return std::nullopt;
    if (auto failure = write(std::string_view(buffer.data(), *read))) return failure;
  }
}

std::optional<errors::AppError> NewFile::set_permissions(mode_t mode) {
  // Unlike the mode given to open, this one is not cut down by the umask.
  if (::fchmod(file_.fd(), mode) != 0) return not_written(target_, errors::IoError::from_errno(errno));
  return std::nullopt;
}

std::optional<errors::AppError> NewFile::copy_permissions(const struct stat& source) {
  struct stat own {};
  if (::fstat(file_.fd(), &own) != 0) return not_written(target_, errors::IoError::from_errno(errno));
  mode_t mode = source.st_mode & 07777;
  // One differing id is enough to drop both bits: 06755 becomes 0755.
  if (own.st_uid != source.st_uid || own.st_gid != source.st_gid) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  return set_permissions(mode);
}

std::optional<errors::AppError> NewFile::finish(const std::optional<struct timespec>& modified) {
  if (modified) {
    // A time that cannot be set leaves the copy's own time.
    (void)set_modification_time(file_.release(), modified->tv_sec, modified->tv_nsec);
  } else if (auto closed = file_.close(); !closed) {
    return not_written(target_, closed.error());
  }
  // If the target exists this fails, and temporary_ is still set, so the destructor removes the
  // temporary file.
  if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0)
    return not_written(target_, errors::IoError::from_errno(errno));
  // Only after the rename: from here neither the destructor nor a signal has anything to remove.
  temporary_.clear();
  cover_ = sources::RemovalOnSignal();
  return std::nullopt;
}

}  // namespace quorvel::comparison::folder_three_way
