/*
 * Writes a report to the path the user gave, by one of two routes. write_report_file() follows
 * links to the real target and looks at what is there: a regular file or a free name goes through
 * write_replacing(), which fills a temporary sibling and renames it over the target, while pipes,
 * devices and descriptor paths go through write_in_place(). Both take the same Content and turn
 * failures into ExportFailed through write_failed(), which works from an errno value.
 */
#include "face/report_render/report_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "base/file_io/file.hpp"
#include "detection/sources/removal_on_signal.hpp"
#include "detection/sources/uuid.hpp"

namespace quorvel::export_ {

namespace {

using errors::AppError;

constexpr int MOST_LINKS_FOLLOWED = 40;
constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask, as any new file

// Words the errors that a mistaken path commonly causes; other numbers get the general I/O reason.
AppError write_failed(int number) {
  std::string detail;
  switch (number) {
    case ENOENT: detail = "its folder does not exist"; break;
    case EACCES:
    case EPERM: detail = "permission to write it was denied"; break;
    case ENOTDIR: detail = "part of its path is not a folder"; break;
    case EISDIR: detail = "a folder has that name"; break;
    default: detail = errors::io_reason(errors::IoError::from_errno(number)); break;
  }
  return AppError::with_text(AppError::Kind::ExportFailed, std::move(detail));
}

// Looks at the text alone and does not touch the disk. "/proc/1234/fd/1" matches; "/dev/stdout"
// does not, and is recognised once link_target() has followed it.
bool is_descriptor_path(const std::string& text) {
  return text.starts_with("/dev/fd/") || text.starts_with("/proc/self/fd/") ||
         (text.starts_with("/proc/") && text.find("/fd/") != std::string::npos);
}

// The path a chain of symbolic links at `path` ends at (which need not exist), or the first
// descriptor path on the way (/dev/stdout leads to one), which names an open file rather than a
// place for a new one.
std::expected<std::filesystem::path, int> link_target(std::filesystem::path path) {
  for (int followed = 0; followed < MOST_LINKS_FOLLOWED; ++followed) {
    // Tested before lstat, because a descriptor path is itself a link whose target, such as
    // "pipe:[123]", need not be a usable path.
    if (is_descriptor_path(path.native())) return path;
    struct stat status {};
    // A name that does not exist ends the chain as well, since a new file may go there. Other
    // lstat errors are left for the caller's stat to report.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    // Some links, those under /proc among them, report a size of 0, hence the fallback of 4096.
    // readlink adds no terminator, so the string is cut to the returned length below.
    std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 4096) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::unexpected(errno);
    target.resize(static_cast<std::size_t>(length));
    const std::filesystem::path next(target);
    // A relative target counts from the link's own folder, not the working folder: "a/link" to
    // "b/c" becomes "a/b/c".
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::unexpected(ELOOP);
}

// What a report file receives: its bytes, then those of a buffer when there is one.
struct Content {
  // Neither member is owned; both must outlive the write.
  std::string_view bytes;
  const file_io::SpillBuffer* tail = nullptr;

  std::expected<void, errors::IoError> write_to(const file_io::File& file) const {
    if (auto written = file.write_all(bytes); !written) return written;
    if (tail != nullptr) return tail->write_to(file.fd());
    return {};
  }
};

// There is no way back on this route: what was written before a failure stays written.
std::expected<void, AppError> write_in_place(const std::filesystem::path& path, const Content& bytes) {
  // Without blocking, so that a pipe whose reader went away fails rather than waits.
  auto file = file_io::File::open(path, O_WRONLY | O_TRUNC | O_NONBLOCK);
  if (!file) return std::unexpected(write_failed(file.error().os_number.value_or(EIO)));
  const int flags = ::fcntl(file->fd(), F_GETFL);
  // Blocking is restored after the open, so that a full pipe makes the writes wait for its reader
  // instead of failing with EAGAIN.
  if (flags >= 0) ::fcntl(file->fd(), F_SETFL, flags & ~O_NONBLOCK);
  if (auto written = bytes.write_to(*file); !written)
    return std::unexpected(write_failed(written.error().os_number.value_or(EIO)));
  if (auto closed = file->close(); !closed) return std::unexpected(write_failed(closed.error().os_number.value_or(EIO)));
  return {};
}

// Until the rename the target is untouched. The temporary file sits in the target's folder because
// rename cannot cross file systems. Without a mode the new file keeps what the umask leaves.
std::expected<void, AppError> write_replacing(const std::filesystem::path& target, const Content& bytes,
                                              std::optional<mode_t> mode) {
  const auto uuid = sources::random_uuid();
  if (!uuid) return std::unexpected(write_failed(EIO));
  // A bare file name has an empty parent, which stands for the working folder.
  const std::filesystem::path folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  const std::filesystem::path temporary = folder / fmt::format(".quorvel-report-{}.tmp", *uuid);
  // O_EXCL refuses a name already taken, even by a link, so no existing file is overwritten.
  auto file = file_io::File::open(temporary, O_WRONLY | O_CREAT | O_EXCL, NEW_FILE_MODE);
  if (!file) return std::unexpected(write_failed(file.error().os_number.value_or(EIO)));
  const sources::RemovalOnSignal on_signal(temporary);
  // The number is passed by value before unlink runs, so unlink cannot overwrite the errno being
  // reported.
  const auto failed = [&](int number) {
    ::unlink(temporary.c_str());
    return std::unexpected(write_failed(number));
  };
  // Set on the open file because the umask would trim a mode given at creation, and before the
  // rename so that the target never shows up with other permissions.
  if (mode && ::fchmod(file->fd(), *mode) != 0) return failed(errno);
  if (auto written = bytes.write_to(*file); !written) return failed(written.error().os_number.value_or(EIO));
  // Closing can report a late write error, so it has to succeed before the old file is replaced.
  if (auto closed = file->close(); !closed) return failed(closed.error().os_number.value_or(EIO));
  if (::rename(temporary.c_str(), target.c_str()) != 0) return failed(errno);
  return {};
}

}  // namespace

std::expected<void, AppError> write_report_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_report_file(path, bytes, nullptr);
}

std::expected<void, AppError> write_report_file(const std::filesystem::path& path, std::string_view head,
                                                const file_io::SpillBuffer* tail) {
  const Content bytes{head, tail};
  if (is_descriptor_path(path.native())) return write_in_place(path, bytes);
  auto target = link_target(path);
  if (!target) return std::unexpected(write_failed(target.error()));
  if (is_descriptor_path(target->native())) return write_in_place(*target, bytes);
  struct stat status {};
  // ENOENT may mean a free name or a missing folder. The latter comes out when the temporary file
  // cannot be created there.
  if (::stat(target->c_str(), &status) != 0) {
    if (errno != ENOENT) return std::unexpected(write_failed(errno));
    return write_replacing(*target, bytes, std::nullopt);
  }
  if (S_ISDIR(status.st_mode)) return std::unexpected(write_failed(EISDIR));
  // Renaming over a pipe or a device would put a regular file in its place.
  if (!S_ISREG(status.st_mode)) return write_in_place(*target, bytes);
  // A file its owner made read-only stays as it is, as a write into it would.
  if (::access(target->c_str(), W_OK) != 0 && errno == EACCES) return std::unexpected(write_failed(EACCES));
  // Keeps the permission, set-id and sticky bits and drops the file type: 0100640 becomes 0640.
  return write_replacing(*target, bytes, status.st_mode & 07777);
}

}  // namespace quorvel::export_
