/*
 * Replaces a file's content by writing a temporary file beside it and renaming that over the
 * target. A stat picks the route first: a file with several hard links is written in place,
 * otherwise links are resolved and the old mode is noted. The temporary file is then created,
 * registered for removal on a signal, given its mode, filled, synced, closed and renamed, in that
 * order. Writing in place is also the fallback when no random name can be made or the folder
 * refuses a new file.
 */
#include "detection/sources/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/file_io/file.hpp"
#include "base/platform/file_system.hpp"
#include "detection/sources/removal_on_signal.hpp"
#include "detection/sources/uuid.hpp"

namespace quorvel::sources {

namespace {

constexpr mode_t replacement_private_mode = 0600;
constexpr mode_t replacement_new_file_mode = 0666;
constexpr const char* replacement_name_template = ".quorvel-{}.tmp";

// A bare name such as notes.txt has an empty parent, which cannot be opened or synced as a folder,
// so it becomes ".".
std::filesystem::path replacement_folder_of(const std::filesystem::path& target) {
  const std::filesystem::path parent = target.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// The permissions a file created now gets: 0666 less the process's mask.
mode_t replacement_creation_mode() {
  // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
  // result is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return replacement_new_file_mode & ~mask;
}

std::expected<void, errors::IoError> replacement_in_place(const std::filesystem::path& target, std::string_view bytes) {
  auto file = file_io::File::open(target, O_WRONLY | O_CREAT | O_TRUNC, replacement_new_file_mode);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write_all(bytes); !written) return std::unexpected(written.error());
  if (auto failed = platform::full_sync(file->fd(), replacement_folder_of(target)))
    return std::unexpected(errors::IoError::from_errno(*failed));
  return file->close();
}

}  // namespace

std::expected<void, errors::IoError> replace_file_content(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path target = path;
  mode_t mode = 0;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (status.st_nlink >= 2) return replacement_in_place(path, bytes);
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    // A rename onto a symbolic link would replace the link itself, so the file it leads to becomes
    // the target.
    if (!error) target = resolved;
    mode = status.st_mode & 07777;
  } else {
    mode = replacement_creation_mode();
  }

  const auto uuid = random_uuid();
  if (!uuid) return replacement_in_place(target, bytes);
  const std::filesystem::path temporary = replacement_folder_of(target) / fmt::format(replacement_name_template, *uuid);
  auto file = file_io::File::open(temporary, O_WRONLY | O_CREAT | O_EXCL, replacement_private_mode);
  if (!file) {
    const errors::IoClass why = file.error().io_class;
    // No file can be made beside it: the target itself is all there is to write.
    if (why == errors::IoClass::PermissionDenied || why == errors::IoClass::ReadOnlyFileSystem)
      return replacement_in_place(target, bytes);
    return std::unexpected(file.error());
  }
  const RemovalOnSignal removal(temporary);
  const auto written = [&]() -> std::expected<void, errors::IoError> {
    if (::fchmod(file->fd(), mode) != 0) return std::unexpected(errors::IoError::from_errno(errno));
    if (auto all = file->write_all(bytes); !all) return all;
    if (auto failed = platform::full_sync(file->fd(), replacement_folder_of(target)))
      return std::unexpected(errors::IoError::from_errno(*failed));
    // Closed before the rename, so that an error reported only at close still leaves the old file
    // in place.
    if (auto closed = file->close(); !closed) return closed;
    if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(errors::IoError::from_errno(errno));
    return {};
  }();
  if (!written) {
    ::unlink(temporary.c_str());
    return std::unexpected(written.error());
  }
  if (auto folder = file_io::File::open(replacement_folder_of(target), O_RDONLY | O_DIRECTORY)) ::fsync(folder->fd());
  return {};
}

}  // namespace quorvel::sources
