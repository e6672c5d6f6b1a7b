#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/errors/app_error.hpp"
#include "base/file_io/file.hpp"
#include "detection/sources/removal_on_signal.hpp"

// Writing into the merge's output folder: nothing is written over, and no file is left
// half-written under its own name.
namespace quorvel::comparison::folder_three_way {

// Creates a folder and its missing parents (0777 before the umask); the error names the folder
// that could not be made.
std::optional<errors::AppError> make_folders(const std::filesystem::path& folder);

// A new file at its target: written under a temporary name beside it (removed on failure, and on
// SIGINT or SIGTERM) and renamed into place without replacing anything.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  std::optional<errors::AppError> open(const std::filesystem::path& target, unsigned mode);
  int fd() const noexcept { return file_.fd(); }
  std::optional<errors::AppError> write(std::string_view bytes);
  // The bytes of an open file, from its current position to its end. A failure to read is the
  // source's (an `AppError::Io`); a failure to write names the target.
  std::optional<errors::AppError> copy_from(int source_fd);
  std::optional<errors::AppError> set_permissions(mode_t mode);
  // The source's permission bits; its set-user and set-group bits only when the new file has the
  // source's owner and group, since they would hand the source owner's rights to whoever owns it.
  std::optional<errors::AppError> copy_permissions(const struct stat& source);
  // Closes the file, its modification time set first when given, and renames it to the target.
  std::optional<errors::AppError> finish(const std::optional<struct timespec>& modified);

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  file_io::File file_;
  sources::RemovalOnSignal cover_;
};

}  // namespace quorvel::comparison::folder_three_way
