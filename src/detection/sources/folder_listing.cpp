/*
 * Lists one folder's entries with their kinds, unsorted and without the two dot entries. The kind
 * comes from the directory entry when the filesystem supplies it, and from a status call
 * otherwise. A failed open or read ends the listing with an error, while a failed status call is
 * kept on its entry, whose type stays Unknown.
 */
#include "detection/sources/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace quorvel::sources {

namespace {

struct ListingCloser {
  void operator()(DIR* listing) const { ::closedir(listing); }
};

ListedName::Type type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return ListedName::Type::Folder;
  if (S_ISLNK(mode)) return ListedName::Type::Link;
  if (S_ISREG(mode)) return ListedName::Type::File;
  return ListedName::Type::Other;
}

}  // namespace

std::expected<std::vector<ListedName>, errors::IoError> list_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errors::IoError::from_errno(errno));
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    // Saved first because close may overwrite errno.
    const int number = errno;
    ::close(fd);
    return std::unexpected(errors::IoError::from_errno(number));
  }
  // The listing now owns fd, so closedir closes both; fd stays usable until then.
  const std::unique_ptr<DIR, ListingCloser> closer(listing);
  std::vector<ListedName> names;
  for (;;) {
    // A null from readdir means either the end or a failure, and only a failure sets errno, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(errors::IoError::from_errno(errno));
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    ListedName listed{std::string(name), ListedName::Type::Unknown, std::nullopt};
    switch (entry->d_type) {
      case DT_DIR: listed.type = ListedName::Type::Folder; break;
      case DT_LNK: listed.type = ListedName::Type::Link; break;
      case DT_REG: listed.type = ListedName::Type::File; break;
      case DT_UNKNOWN: {
        struct stat status {};
        // Links are not followed, so a link to a folder is reported as a link.
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
          listed.type = type_of_mode(status.st_mode);
        } else {
          listed.failure = errors::IoError::from_errno(errno);
        }
        break;
      }
      default: listed.type = ListedName::Type::Other; break;
    }
    names.push_back(std::move(listed));
  }
}

}  // namespace quorvel::sources
