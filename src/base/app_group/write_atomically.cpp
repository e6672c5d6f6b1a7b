/*
 * Replaces a file by writing a uniquely named temporary file in the target's own folder, syncing
 * it and renaming it over the target. Random bytes give the unique part of the name, and from the
 * open onwards a Temporary owns both the descriptor and the path, so each early return leaves the
 * cleanup to its destructor. The data is synced before the rename, so that the target's name is
 * not given to bytes still waiting to reach the disk.
 */
#include "base/app_group/write_atomically.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/platform/file_system.hpp"

namespace quorvel::app_group {

namespace {

// The rename carries this mode over to the target, whatever mode the replaced file had.
constexpr mode_t PRIVATE_FILE = 0600;

// Each byte gives two digits, high half first, so 16 bytes make 32 digits. Asking for more than
// the buffer holds fails in the same way as a lack of random bytes.
std::optional<std::string> random_hex(std::size_t bytes_wanted) {
  std::array<std::uint8_t, 16> bytes{};
  if (bytes_wanted > bytes.size() || !platform::random_bytes(bytes.data(), bytes_wanted)) return std::nullopt;
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes_wanted; ++i) {
    text.push_back(hex_digits[bytes[i] >> 4]);
    text.push_back(hex_digits[bytes[i] & 0x0F]);
  }
  return text;
}

// A version 4 UUID, hyphenated.
std::optional<std::string> uuid_text() {
  auto hex = random_hex(16);
  // Digit 12 then becomes the version, and digit 16 is folded to 8, 9, a or b: '7' has code 55, 55
  // % 4 is 3, which gives 'b'.
  if (!hex) return std::nullopt;
  (*hex)[12] = '4';
  (*hex)[16] = "89ab"[static_cast<unsigned char>((*hex)[16]) % 4];
  return hex->substr(0, 8) + "-" + hex->substr(8, 4) + "-" + hex->substr(12, 4) + "-" + hex->substr(16, 4) + "-" +
         hex->substr(20);
}

std::expected<void, errors::IoError> write_all(int fd, std::string_view bytes) {
  // A write may take only part of the bytes, so the loop goes on with the rest; empty input writes
  // nothing and succeeds.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errors::IoError::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// The temporary file while it exists: closed and removed unless it was renamed into place.
class Temporary {
 public:
  Temporary(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    close();
    // After a successful rename the temporary name no longer exists, so only a file that was not
    // renamed is unlinked.
    if (!renamed_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  std::expected<void, errors::IoError> sync_and_close() {
    if (::fsync(fd_) != 0) return std::unexpected(errors::IoError::from_errno(errno));
    // The descriptor is forgotten before the result is looked at, so the destructor cannot close
    // the same number again when it may already belong to another file.
    const int result = ::close(std::exchange(fd_, -1));
    // The data is already synced here, so a close interrupted by a signal does not count as a
    // failure.
    if (result != 0 && errno != EINTR) return std::unexpected(errors::IoError::from_errno(errno));
    return {};
  }
  std::expected<void, errors::IoError> rename_to(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return std::unexpected(errors::IoError::from_errno(errno));
    renamed_ = true;
    return {};
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  std::filesystem::path path_;
  int fd_;
  bool renamed_ = false;
};

}  // namespace

std::expected<void, errors::IoError> write_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                      const TemporaryCover& cover) {
  const auto uuid = uuid_text();
  if (!uuid) return std::unexpected(errors::IoError::of_class(errors::IoClass::Other, "no random bytes were available"));
  // A bare file name has no parent path and means the current folder. Staying in the target's
  // folder matters because a rename cannot cross file systems.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const std::filesystem::path path = folder / ("." + target.filename().native() + "." + *uuid + ".partial");
  // O_EXCL refuses a name that already exists, and that return comes before a Temporary is made,
  // so a file this call did not create is not unlinked.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, PRIVATE_FILE);
  if (fd < 0) return std::unexpected(errors::IoError::from_errno(errno));
  // The cover is dropped after the temporary file is gone or renamed.
  std::shared_ptr<void> covered;
  // Locals are destroyed in reverse order, so this declaration has to stay below the cover's.
  Temporary temporary(path, fd);
  if (cover) covered = cover(path);
  if (auto written = write_all(temporary.fd(), bytes); !written) return written;
  if (auto synced = temporary.sync_and_close(); !synced) return synced;
  if (auto renamed = temporary.rename_to(target); !renamed) return renamed;
  // The new name is made lasting too; a folder that cannot be synced changes nothing written.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace quorvel::app_group
