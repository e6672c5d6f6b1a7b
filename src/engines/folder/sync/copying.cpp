/*
 * Copies files, links and folder trees with their data, attributes, modes and times, and compares
 * copies with their originals. copy_entry_recursive walks the source with an explicit stack and
 * hands regular files to copy_file, which works on open descriptors so that checks and writes
 * concern the same file. Folders get their time and mode only after their contents.
 * folder_attributes and copy_folder_attributes form a separate path that carries a folder's
 * extended attributes and mode without its contents. On failure the functions return the first
 * error and leave what they have written for the caller to remove.
 */
#include "engines/folder/sync/copying.hpp"
#include "base/platform/attribute_bytes.hpp"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/platform/file_copy.hpp"
#include "base/platform/sync_calls.hpp"
#include "engines/folder/sync/exclusions.hpp"
#include "engines/folder/sync/internal/sync_fs.hpp"
#include "engines/folder/sync/paths.hpp"

namespace quorvel::comparison::folder {

namespace calls = platform::sync_calls;
using sync_fs::Fd;

namespace {

constexpr const char* SHORT_COPY = "failed to fill whole buffer";
constexpr const char* FOLDER_UNREADABLE = "{} could not be read";

errors::AppError copy_io(int number) { return errors::AppError::io(errors::IoError::from_errno(number)); }
// Reads errno, so it has to be called straight after the failing call, before another call can
// change it.
errors::AppError copy_io_now() { return copy_io(errno); }
errors::AppError copy_failed(errors::IoError error) { return errors::AppError::io(std::move(error)); }

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The source is the file that was listed and did not change while it was read.
bool same_source(const struct stat& a, const struct stat& b) {
  // Size and modification time alone would miss a rewrite of equal length whose time was set back;
  // the change time still moves then.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim) &&
         same_time(a.st_ctim, b.st_ctim);
}

errors::AppError source_changed(const std::filesystem::path& source) {
  return invalid_copy(fmt::format(fmt::runtime(SOURCE_CHANGED_WHILE_COPIED), path_string(source)));
}

// Set-user and set-group bits would hand the source owner's rights to whoever owns the copy.
mode_t copied_mode(const struct stat& source, const struct stat& target) {
  // The mask drops the file type and keeps permission and special bits. A source of mode 04755
  // gives 0755 when the copy has another owner or group, and stays 04755 when both agree.
  mode_t mode = source.st_mode & 07777;
  if (target.st_uid != source.st_uid || target.st_gid != source.st_gid) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  return mode;
}

// May return fewer bytes than asked for, and zero at the end of the file. It reads at an explicit
// offset, so the descriptor's own position, wherever the copying left it, does not matter.
std::expected<std::size_t, errors::AppError> read_at(int fd, char* buffer, std::size_t size, off_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, size, offset);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(copy_io_now());
  }
}

std::expected<void, errors::AppError> verify_open(int original, int copy, const std::filesystem::path& original_path) {
  struct stat a {};
  struct stat b {};
  if (::fstat(original, &a) != 0 || ::fstat(copy, &b) != 0) return std::unexpected(copy_io_now());
  const auto mismatch = [&] {
    return errors::AppError::native(fmt::format(fmt::runtime(COPY_CHECK_FAILED), path_string(original_path)));
  };
  // The loop below ends with the original, so a copy with extra bytes at its end would pass
  // without this comparison.
  if (a.st_size != b.st_size) return std::unexpected(mismatch());
  std::vector<char> left(VERIFY_BUFFER);
  std::vector<char> right(VERIFY_BUFFER);
  off_t offset = 0;
  for (;;) {
    auto got = read_at(original, left.data(), left.size(), offset);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return {};
    std::size_t have = 0;
    // A read may come up short, so the copy is read until it matches the block from the original.
    // With 100 bytes wanted and 60 received, the next read asks for 40 at offset + 60.
    while (have < *got) {
      auto more = read_at(copy, right.data() + have, *got - have, offset + static_cast<off_t>(have));
      if (!more) return std::unexpected(std::move(more.error()));
      // The sizes were equal above, so the copy ends early only if it shrank in the meantime.
      if (*more == 0)
        return std::unexpected(errors::AppError::io(errors::IoError::of_class(errors::IoClass::Other, SHORT_COPY)));
      have += *more;
    }
    if (std::memcmp(left.data(), right.data(), *got) != 0) return std::unexpected(mismatch());
    offset += static_cast<off_t>(*got);
  }
}

std::expected<void, errors::AppError> copy_file(const std::filesystem::path& source, const struct stat& listed,
                                                const std::filesystem::path& target, const CopySettings& settings) {
  // Never follows a link, never waits on a pipe put in the file's place.
  auto opened = sync_fs::open_entry(source, O_RDONLY | O_NONBLOCK);
  if (!opened) {
    // A link now stands where a regular file was listed, which is a change of the source and not a
    // read failure.
    if (opened.error().os_number == ELOOP)
      return std::unexpected(source_changed(source));
    return std::unexpected(copy_failed(std::move(opened.error())));
  }
  const Fd from = std::move(*opened);
  struct stat before {};
  if (::fstat(from.get(), &before) != 0) return std::unexpected(copy_io_now());
  // The descriptor must belong to the very file the walk listed; a file put under the same name
  // since then has another inode or device.
  if (!S_ISREG(before.st_mode) || before.st_dev != listed.st_dev || before.st_ino != listed.st_ino)
    return std::unexpected(source_changed(source));
  // O_EXCL refuses a target that already exists, so no other file is overwritten. Reading is
  // needed besides writing because verify_open reads the copy back through this descriptor.
  auto created = sync_fs::create_file(target, O_RDWR | O_EXCL, 0666);
  if (!created) return std::unexpected(copy_failed(std::move(created.error())));
  const Fd to = std::move(*created);
  struct stat fresh {};
  // Taken before the attributes are copied, so it holds the owner and the mode the new file was
  // created with; that mode is kept when permissions are not to be copied.
  if (::fstat(to.get(), &fresh) != 0) return std::unexpected(copy_io_now());
  if (const int failed = platform::copy_file_data(from.get(), to.get())) return std::unexpected(copy_io(failed));
  if (const int failed = platform::copy_file_attributes(from.get(), to.get())) return std::unexpected(copy_io(failed));
  if (const int failed = platform::unlock_file(to.get())) return std::unexpected(copy_io(failed));
  // Mode and time are set before the flush, so that the copy on the disk is whole with them.
  const mode_t mode = settings.keep_permissions ? copied_mode(before, fresh) : (fresh.st_mode & 07777);
  if (calls::change_mode_fd(to.get(), mode) != 0) return std::unexpected(copy_io_now());
  // The time is set after the data is written, as a later write would move it again.
  if (settings.keep_modified_times && calls::set_modified_time_fd(to.get(), before.st_mtim) != 0)
    return std::unexpected(copy_io_now());
  if (calls::flush(to.get()) != 0) return std::unexpected(copy_io_now());
  if (settings.verify_copies) {
    if (auto checked = verify_open(from.get(), to.get(), source); !checked) return checked;
  }
  // A file written while it was copied gives bytes that never stood together; its time would
  // make them look identical to the next comparison.
  struct stat after {};
  if (::fstat(from.get(), &after) != 0) return std::unexpected(copy_io_now());
  // The status is taken after the verification, so a write during either the copying or the
  // comparing is noticed.
  if (!same_source(before, after)) return std::unexpected(source_changed(source));
  return {};
}

// A folder that already exists is accepted and filled further. If a file or a link holds the name,
// the original EEXIST error is returned.
std::expected<void, errors::AppError> make_copied_folder(const std::filesystem::path& target) {
  auto made = sync_fs::make_folder(target, 0777);
  if (made) return {};
  if (made.error().os_number == EEXIST) {
    auto status = sync_fs::own_status(target);
    if (status && S_ISDIR(status->st_mode)) return {};
  }
  return std::unexpected(copy_failed(std::move(made.error())));
}

// Returns no value on failure with errno still describing it, which copy_folder_attributes relies
// on for its error.
std::optional<std::vector<std::string>> attribute_names(int fd) {
  const auto list = platform::attribute_bytes([&](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); });
  if (!list) {
    // A file system without extended attributes counts as one where the folder has none.
    if (errno == ENOTSUP || errno == EOPNOTSUPP) return std::vector<std::string>{};
    return std::nullopt;
  }
  std::vector<std::string> names;
  // The list holds names one after another, each ended by a zero byte. For "user.a" and "user.b"
  // it is 14 bytes long and the names start at 0 and 7.
  for (std::size_t at = 0; at < list->size();) {
    const char* name = list->data() + at;
    const std::size_t length = std::strlen(name);
    at += length + 1;
    if (length > 0) names.emplace_back(name, length);
  }
  return names;
}

}  // namespace

std::expected<void, errors::AppError> apply_copied_metadata(const struct stat& source,
                                                            const std::filesystem::path& target, bool keep_times,
                                                            bool keep_permissions) {
  if (keep_times) {
    if (auto set = sync_fs::set_modified_time(target, source.st_mtim); !set)
      return std::unexpected(copy_failed(std::move(set.error())));
  }
  if (keep_permissions) {
    // The owner and group of the target are needed to decide whether the set-user and set-group
    // bits may be kept. Changing the mode leaves the modification time set above as it is.
    auto now = sync_fs::own_status(target);
    if (!now) return std::unexpected(copy_failed(std::move(now.error())));
    if (auto changed = sync_fs::change_mode(target, copied_mode(source, *now)); !changed)
      return std::unexpected(copy_failed(std::move(changed.error())));
  }
  return {};
}

std::expected<void, errors::AppError> verify_copy(const std::filesystem::path& original,
                                                  const std::filesystem::path& copy) {
  auto a = sync_fs::open_entry(original, O_RDONLY | O_NONBLOCK);
  if (!a) return std::unexpected(copy_failed(std::move(a.error())));
  auto b = sync_fs::open_entry(copy, O_RDONLY | O_NONBLOCK);
  if (!b) return std::unexpected(copy_failed(std::move(b.error())));
  return verify_open(a->get(), b->get(), original);
}

// The count covers folders and links as well as files, so a folder holding one file and one link
// gives 3. A link is recreated, not followed.
std::expected<std::uint64_t, errors::AppError> copy_entry_recursive(const std::filesystem::path& source,
                                                                     const std::filesystem::path& target,
                                                                     const CopySettings& settings) {
  auto top = sync_fs::own_status(source);
  if (!top) return std::unexpected(errors::AppError::io(std::move(top.error())));
  if (target.has_parent_path()) {
    if (auto made = sync_fs::create_folders(target.parent_path()); !made) {
      errors::IoError error = std::move(made.error());
      // EEXIST here means that something other than a folder occupies a part of the parent path,
      // and ENOTDIR says so more plainly.
      if (error.os_number == EEXIST) error = errors::IoError::from_errno(ENOTDIR);
      return std::unexpected(errors::AppError::io(std::move(error)));
    }
  }
  // The status is the one read when the entry was listed; copy_file compares the file it opens
  // against it.
  struct Step {
    std::filesystem::path source;
    std::filesystem::path target;
    struct stat status;
    bool entered;
  };
  std::vector<Step> steps{{source, target, *top, false}};
  std::uint64_t copied = 0;
  // Without recursion, so that a deep tree cannot exhaust the stack; a folder's own metadata is
  // applied after its contents, whose creation would change its time.
  while (!steps.empty()) {
    if (S_ISDIR(steps.back().status.st_mode)) {
      // Everything stacked above this folder has been copied, so its time and mode can be set
      // without later changes to its contents disturbing them.
      if (steps.back().entered) {
        const Step done = std::move(steps.back());
        steps.pop_back();
        if (auto applied =
                apply_copied_metadata(done.status, done.target, settings.keep_modified_times, settings.keep_permissions);
            !applied)
          return std::unexpected(std::move(applied.error()));
        continue;
      }
      steps.back().entered = true;
      // Both paths are copied because the push_back calls below may reallocate steps.
      const std::filesystem::path from = steps.back().source;
      const std::filesystem::path to = steps.back().target;
      if (auto made = make_copied_folder(to); !made) return std::unexpected(std::move(made.error()));
      ++copied;
      auto names = sync_fs::sorted_names(from);
      if (!names) return std::unexpected(errors::AppError::io(std::move(names.error())));
      // The last step pushed is the first one taken, so pushing c, b, a makes the entries come out
      // in sorted order a, b, c.
      for (auto name = names->rbegin(); name != names->rend(); ++name) {
        auto status = sync_fs::own_status(from / *name);
        if (!status) return std::unexpected(errors::AppError::io(std::move(status.error())));
        steps.push_back({from / *name, to / *name, *status, false});
      }
      continue;
    }
    const Step step = std::move(steps.back());
    steps.pop_back();
    if (S_ISREG(step.status.st_mode)) {
      if (auto done = copy_file(step.source, step.status, step.target, settings); !done)
        return std::unexpected(std::move(done.error()));
    } else if (S_ISLNK(step.status.st_mode)) {
      // The size in a link's status is the length of its target text, which tells how much there
      // is to read.
      auto link = sync_fs::read_link(step.source, static_cast<std::size_t>(step.status.st_size));
      if (!link) return std::unexpected(copy_failed(std::move(link.error())));
      if (auto made = sync_fs::make_symlink(*link, step.target); !made)
        return std::unexpected(copy_failed(std::move(made.error())));
    } else {
      // Pipes, sockets and devices cannot be copied as data, so the first one met ends the whole
      // copy.
      return std::unexpected(special_file_error(path_string(step.source)));
    }
    ++copied;
  }
  return copied;
}

// Gives no value when the folder cannot be opened or its attribute names cannot be listed. The
// mode still includes the file type bits, which users of it have to mask.
std::optional<FolderAttributes> folder_attributes(const std::filesystem::path& folder) {
  auto fd = sync_fs::open_folder(folder);
  if (!fd) return std::nullopt;
  struct stat status {};
  if (::fstat(fd->get(), &status) != 0) return std::nullopt;
  auto names = attribute_names(fd->get());
  if (!names) return std::nullopt;
  FolderAttributes attributes;
  attributes.mode = status.st_mode;
  for (const std::string& name : *names) {
    if (platform::attribute_never_copied(name.c_str())) continue;
    auto value = platform::attribute_bytes(
        [&](char* buffer, std::size_t size) { return ::fgetxattr(fd->get(), name.c_str(), buffer, size); });
    if (value) attributes.attributes[name] = std::move(*value);
  }
  return attributes;
}

std::expected<void, errors::AppError> copy_folder_attributes(const std::filesystem::path& from,
                                                             const std::filesystem::path& to,
                                                             bool include_permissions) {
  // The source is read in full before the target is changed, so an unreadable source leaves the
  // target as it was.
  const auto wanted = folder_attributes(from);
  if (!wanted) return std::unexpected(invalid_copy(fmt::format(fmt::runtime(FOLDER_UNREADABLE), path_string(from))));
  auto fd = sync_fs::open_folder(to);
  if (!fd) return std::unexpected(copy_failed(std::move(fd.error())));
  const auto present = attribute_names(fd->get());
  if (!present) return std::unexpected(copy_io_now());
  // Names the source lacks are removed, then the source's values are set. With a=1, b=2 wanted and
  // b=9, c=3 present, c goes and the result is a=1, b=2. Attributes that are never copied stay on
  // the target.
  for (const std::string& name : *present) {
    if (wanted->attributes.contains(name) || platform::attribute_never_copied(name.c_str())) continue;
    if (calls::remove_attribute_fd(fd->get(), name.c_str()) != 0) return std::unexpected(copy_io_now());
  }
  for (const auto& [name, value] : wanted->attributes)
    if (calls::set_attribute_fd(fd->get(), name.c_str(), value.data(), value.size()) != 0)
      return std::unexpected(copy_io_now());
  // The mode comes last, because one without owner write could make the attribute changes above
  // fail.
  if (include_permissions && calls::change_mode_fd(fd->get(), wanted->mode & 07777) != 0)
    return std::unexpected(copy_io_now());
  return {};
}

}  // namespace quorvel::comparison::folder
