/*
 * Puts a file in place so that a reader of the path finds either the old contents or the complete
 * new ones. write_atomically fills and closes a temporary file in the target's folder and only
 * then renames it over the path. mode_bits looks at the old file at the time of the call, so it
 * has to run before that file is replaced or removed.
 */
#include "engines/patch/writing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "base/file_io/file.hpp"
#include "detection/sources/removal_on_signal.hpp"
#include "detection/sources/uuid.hpp"

namespace quorvel::patch {

namespace {

using errors::AppError;
using errors::IoError;

constexpr auto temporary_name = ".quorvel-patch-{}";
constexpr std::string_view no_random_name = "no random name could be made for a temporary file";
constexpr mode_t private_bits = 0600;
constexpr mode_t permission_mask = 07777;
constexpr mode_t execute_bits = 0111;
constexpr std::string_view executable_mode = "100755";
constexpr std::string_view plain_mode = "100644";

AppError io_error(int number) { return AppError::io(IoError::from_errno(number)); }

// Moves the temporary file to the path without replacing anything there: renameat2 where the
// file system has it, else a hard link and the removal of the temporary name.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These codes are taken to mean that the flag or the call isn't supported; any other, such as
  // EEXIST, is the final answer. link fails with EEXIST too, so the fallback doesn't replace
  // anything either.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

std::expected<void, AppError> write_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t bits,
                                               Replacing replacing) {
  // A rename can't cross file systems, so the temporary file has to be in the target's own folder.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const auto uuid = sources::random_uuid();
  if (!uuid) return std::unexpected(AppError::io(IoError::of_class(errors::IoClass::Other, std::string(no_random_name))));
  const std::filesystem::path temporary = folder / fmt::format(temporary_name, *uuid);
  // Set up before the file exists, so that no signal can fall between its creation and this guard.
  const sources::RemovalOnSignal removal(temporary);
  const auto failed = [&](AppError error) -> std::expected<void, AppError> {
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(error));
  };
  auto file = file_io::File::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, private_bits);
  // No unlink here: with O_EXCL the open may have failed because the name belongs to another file.
  if (!file) return std::unexpected(AppError::io(file.error()));
  if (auto written = file->write_all(bytes); !written) return failed(AppError::io(written.error()));
  // Unlike the mode given to open, this one isn't cut by the umask. errno is read before `failed`
  // unlinks, which could change it.
  if (::fchmod(file->fd(), bits & permission_mask) != 0) return failed(io_error(errno));
  if (auto closed = file->close(); !closed) return failed(AppError::io(closed.error()));
  if (replacing == Replacing::refused) {
    if (const int error = rename_without_replacing(temporary, path); error != 0) return failed(io_error(error));
  } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return failed(io_error(errno));
  }
  return {};
}

mode_t mode_bits(const std::optional<std::filesystem::path>& old_file, std::optional<std::string_view> git_mode) {
  mode_t bits = default_file_bits;
  struct stat status {};
  if (old_file && ::stat(old_file->c_str(), &status) == 0) bits = status.st_mode & permission_mask;
  // Copies each read bit onto its execute bit: 0644 >> 2 is 0151, masked to 0111, which gives
  // 0755; 0640 gives 0750.
  if (git_mode == executable_mode) bits |= (bits >> 2) & execute_bits;
  else if (git_mode == plain_mode) bits &= ~execute_bits;
  return bits;
}

void set_mode(const std::filesystem::path& path, const std::optional<std::filesystem::path>& old_file,
              std::optional<std::string_view> git_mode) {
  (void)::chmod(path.c_str(), mode_bits(old_file, git_mode));
}

}  // namespace quorvel::patch
