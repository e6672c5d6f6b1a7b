/*
 * Carries out single file-system steps relative to a folder descriptor, so that links on the way
 * can be refused. Each call that takes a path first asks place_of for a descriptor and a name,
 * then hands both to one system call. The table of confined roots is shared by the whole file:
 * Confinement fills it and empties it, and without it paths are used as given. Errors are read
 * from errno straight after the failing call, before a descriptor is closed.
 */
#include "engines/folder/sync/internal/sync_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"

#include "base/platform/sync_calls.hpp"

namespace quorvel::comparison::folder::sync_fs {

namespace calls = platform::sync_calls;

namespace {

// Larger reads are split, as some systems refuse them.
constexpr std::size_t LARGEST_READ = 2'147'483'647;

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test, assigning an object to itself would close the descriptor it is meant to
  // keep.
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

namespace {

constexpr const char* INSIDE_LINK = "{} is inside a symbolic link; Quorvel never writes through links";

struct ConfinedRoot {
  std::string key;  // the root's text without final separators
  Fd fd;
};

// One run at a time, on one thread, as the call counts.
std::unique_ptr<std::vector<ConfinedRoot>> confined;

// A folder descriptor and a name in it standing for a path.
struct Place {
  // Holds the parent folder open for as long as dir refers to it; empty when dir is a root's
  // descriptor or AT_FDCWD. Moving a Place leaves dir valid, as the descriptor's number does not
  // change.
  Fd owned;
  int dir = AT_FDCWD;
  std::string name;
};

// A lone "/" is kept, as the text must not become empty.
std::string without_final_separators(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The root holding the path, the longest first, and the rest of the path below it.
const ConfinedRoot* holding_root(const std::string& path, std::string_view& rest) {
  if (confined == nullptr) return nullptr;
  const ConfinedRoot* best = nullptr;
  for (const ConfinedRoot& root : *confined) {
    const std::string& key = root.key;
    if (!path.starts_with(key)) continue;
    // The match must end at a separator: root "/a/b" holds "/a/b" and "/a/b/c" but not "/a/bc".
    // The last test serves the root "/", whose key already ends in one.
    const bool whole = path.size() == key.size() || path[key.size()] == '/' || key.back() == '/';
    if (!whole || (best != nullptr && best->key.size() >= key.size())) continue;
    best = &root;
  }
  if (best != nullptr) rest = std::string_view(path).substr(best->key.size());
  return best;
}

// For root "/data/dst" and path "/data/dst/a/b/c.txt", the rest splits into a, b and c.txt; "a/b"
// is opened beneath the root and c.txt becomes the name. The name itself is not looked up here, so
// it may be missing and each caller decides how a link there is treated.
std::expected<Place, errors::IoError> place_of(const std::filesystem::path& path) {
  std::string_view rest;
  const ConfinedRoot* root = holding_root(path.native(), rest);
  Place place;
  if (root == nullptr) {
    // AT_FDCWD with the full path acts like the plain call by path.
    place.name = path.native();
    return place;
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    const std::size_t end = std::min(rest.find('/', start), rest.size());
    const std::string_view part = rest.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  place.dir = root->fd.get();
  // The path is the root itself, so it is reached through its open descriptor, even if the root
  // was given as a link.
  if (parts.empty()) {
    place.name = ".";
    return place;
  }
  place.name = std::string(parts.back());
  if (parts.size() == 1) return place;
  std::string folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) folder += '/';
    folder += parts[i];
  }
  // O_PATH is enough, as the descriptor only serves as a starting point for other calls, and it
  // needs no read permission on the folder.
  place.owned = Fd(calls::open_beneath(root->fd.get(), folder.c_str(), O_PATH | O_DIRECTORY));
  if (!place.owned) {
    // Kept at once, as later calls may change errno. Only these two numbers become the link
    // message; others pass through unchanged, and create_folders relies on seeing ENOENT for a
    // missing parent.
    const int number = errno;
    if (number != ELOOP && number != EXDEV) return std::unexpected(error_of(number));
    std::string relative = folder + "/" + place.name;
    return std::unexpected(
        errors::IoError::of_class(errors::IoClass::Other, fmt::format(fmt::runtime(INSIDE_LINK), encodings::lossy_utf8(relative))));
  }
  place.dir = place.owned.get();
  return place;
}

// Call it directly on the result of a system call: it reads errno while the caller's Place is
// still open, so closing that descriptor cannot overwrite the number.
std::expected<void, errors::IoError> done_or_error(int result) {
  if (result != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace

// Keep at most one alive: a second replaces the roots of the first, and whichever goes first ends
// confinement for both. The roots are opened once here, so a root renamed later is still reached
// through its descriptor.
Confinement::Confinement(const std::vector<std::filesystem::path>& roots) {
  auto kept = std::make_unique<std::vector<ConfinedRoot>>();
  for (const std::filesystem::path& root : roots) {
    ConfinedRoot confined_root;
    confined_root.key = without_final_separators(root.native());
    // The roots themselves are the user's choice: a root that is a link is followed. One that
    // cannot be opened is left to the calls by path, which report why.
    confined_root.fd = Fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (confined_root.fd) kept->push_back(std::move(confined_root));
  }
  confined = std::move(kept);
}

Confinement::~Confinement() {
  confined.reset();
}

std::expected<struct stat, errors::IoError> own_status(const std::filesystem::path& path) {
  auto place = place_of(path);
  if (!place) return std::unexpected(std::move(place.error()));
  struct stat status {};
  // For a confined root given as a link this reports the folder behind it, as the name is then
  // ".".
  if (::fstatat(place->dir, place->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(last_error());
  return status;
}

std::expected<Fd, errors::IoError> open_entry(const std::filesystem::path& path, int flags) {
  auto place = place_of(path);
  if (!place) return std::unexpected(std::move(place.error()));
  // O_NOFOLLOW covers the last part, which place_of does not check; a link there makes the open
  // fail.
  Fd fd(::openat(place->dir, place->name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(last_error());
  return fd;
}

std::expected<Fd, errors::IoError> open_folder(const std::filesystem::path& path) {
  return open_entry(path, O_RDONLY | O_DIRECTORY);
}

std::expected<Fd, errors::IoError> create_file(const std::filesystem::path& path, int flags, mode_t mode) {
  auto place = place_of(path);
  if (!place) return std::unexpected(std::move(place.error()));
  Fd fd(calls::create_file(place->dir, place->name.c_str(), flags, mode));
  if (!fd) return std::unexpected(last_error());
  return fd;
}

std::expected<void, errors::IoError> make_symlink(const std::string& target, const std::filesystem::path& path) {
  auto place = place_of(path);
  if (!place) return std::unexpected(std::move(place.error()));
  return done_or_error(calls::make_symlink(target.c_str(), place->dir, place->name.c_str()));
}

std::expected<void, errors::IoError> make_folder(const std::filesystem::path& path, mode_t mode) {
  auto place = place_of(path);
  if (!place) return std::unexpected(std::move(place.error()));
  return done_or_error(calls::make_folder(place->dir, place->name.c_str(), mode));
}

std::expected<void, errors::IoError> remove_file(const std::filesystem::path& path) {
  auto place = place_of(path);
  if (!place) return std::unexpected(std::move(place.error()));
  return done_or_error(calls::remove_file(place->dir, place->name.c_str()));
}

std::expected<void, errors::IoError> remove_folder(const std::filesystem::path& path) {
  auto place = place_of(path);
  if (!place) return std::unexpected(std::move(place.error()));
  return done_or_error(calls::remove_folder(place->dir, place->name.c_str()));
}

std::expected<void, errors::IoError> change_mode(const std::filesystem::path& path, mode_t mode) {
  auto place = place_of(path);
  if (!place) return std::unexpected(std::move(place.error()));
  return done_or_error(calls::change_mode(place->dir, place->name.c_str(), mode));
}

std::expected<void, errors::IoError> set_modified_time(const std::filesystem::path& path,
                                                       const struct timespec& modified) {
  auto place = place_of(path);
  if (!place) return std::unexpected(std::move(place.error()));
  return done_or_error(calls::set_modified_time(place->dir, place->name.c_str(), modified));
}

std::expected<std::string, errors::IoError> read_link(const std::filesystem::path& path, std::size_t size_hint) {
  auto place = place_of(path);
  if (!place) return std::unexpected(std::move(place.error()));
  // One byte more than expected, because readlinkat cuts a long target short without an error.
  // Only a result shorter than the buffer is known to be complete: a hint of 10 gives 65 bytes,
  // and a target that fills them all is read again with 130.
  std::string target(std::max<std::size_t>(size_hint, 64) + 1, '\0');
  for (;;) {
    const ssize_t got = ::readlinkat(place->dir, place->name.c_str(), target.data(), target.size());
    if (got < 0) return std::unexpected(last_error());
    if (static_cast<std::size_t>(got) < target.size()) {
      target.resize(static_cast<std::size_t>(got));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Climbs from the folder to the first entry that exists, noting the missing ones, then creates
// them from the top down. With only "/a" present, "/a/b/c" notes "/a/b/c" and "/a/b" and makes
// them in reverse. Folders made before a failure are left in place.
std::expected<void, errors::IoError> create_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::filesystem::path at = folder;
  while (!at.empty()) {
    auto status = own_status(at);
    if (status) {
      // A link is refused even when it leads to a folder, since own_status does not follow it.
      if (!S_ISDIR(status->st_mode)) return std::unexpected(error_of(S_ISLNK(status->st_mode) ? ENOTDIR : EEXIST));
      break;
    }
    if (status.error().os_number != ENOENT) return std::unexpected(std::move(status.error()));
    missing.push_back(at);
    // Stops at "/", which has nothing above it; a relative path ends instead when its parent
    // becomes empty.
    if (!at.has_relative_path()) break;
    std::filesystem::path parent = at.parent_path();
    if (parent == at) break;
    at = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto made = make_folder(*it, 0777);
    if (made) continue;
    // Someone else may have created it since the check above; a real folder is as good as our own,
    // while a file or a link there is still an error.
    if (made.error().os_number == EEXIST) {
      auto status = own_status(*it);
      if (status && S_ISDIR(status->st_mode)) continue;
    }
    return std::unexpected(std::move(made.error()));
  }
  return {};
}

// Both places are resolved before anything changes, so a link above either path stops the rename.
// Both Place objects must live until the call returns, as they may own the descriptors it uses.
std::expected<void, errors::IoError> rename_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto source = place_of(from);
  if (!source) return std::unexpected(std::move(source.error()));
  auto target = place_of(to);
  if (!target) return std::unexpected(std::move(target.error()));
  return done_or_error(calls::rename_noreplace(source->dir, source->name.c_str(), target->dir, target->name.c_str()));
}

std::expected<void, errors::IoError> replace_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto source = place_of(from);
  if (!source) return std::unexpected(std::move(source.error()));
  auto target = place_of(to);
  if (!target) return std::unexpected(std::move(target.error()));
  return done_or_error(calls::rename_replace(source->dir, source->name.c_str(), target->dir, target->name.c_str()));
}

// The folder's own descriptor is flushed, which is what makes new or renamed names in it durable.
void flush_folder(const std::filesystem::path& folder) {
  auto fd = open_folder(folder);
  if (fd) (void)calls::flush(fd->get());
}

std::expected<std::vector<std::string>, errors::IoError> sorted_names(const std::filesystem::path& folder) {
  auto fd = open_folder(folder);
  if (!fd) return std::unexpected(std::move(fd.error()));
  // closedir closes the descriptor given to fdopendir, so the stream gets a duplicate and fd
  // closes its own.
  const int duplicate = ::dup(fd->get());
  if (duplicate < 0) return std::unexpected(last_error());
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(duplicate), ::closedir);
  // The stream took no ownership when fdopendir failed, so the duplicate is closed by hand, with
  // errno saved first.
  if (!dir) {
    const int number = errno;
    ::close(duplicate);
    return std::unexpected(error_of(number));
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(last_error());
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  // Directory order varies between disks; fingerprint_tree needs a stable one. Byte order puts "B"
  // before "a".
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
    // Trying again after a write of nothing could loop forever, so it counts as an I/O error.
    if (wrote == 0) return std::unexpected(error_of(EIO));
    // A short write is normal: after 4 of 10 bytes the loop goes on with the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

std::expected<std::size_t, errors::IoError> read_full(int fd, char* buffer, std::size_t length) {
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t got = ::read(fd, buffer + filled, std::min(length - filled, LARGEST_READ));
    if (got < 0) return std::unexpected(last_error());
    // End of file, so a count below length means the file ended there. A later failing read
    // returns only the error, and the count so far is lost.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

}  // namespace quorvel::comparison::folder::sync_fs
