#pragma once

#include <optional>
#include <string>

namespace quorvel::errors {

enum class IoClass { NotFound, PermissionDenied, NotADirectory, IsADirectory, ReadOnlyFileSystem, DiskFull, InvalidName, Other };

// A failed file-system call: either an operating-system error number with its text
// ("{description} (os error {N})"), or an error of a class with a message of our own.
struct IoError {
  std::optional<int> os_number;
  IoClass io_class = IoClass::Other;
  std::string text;

  // From errno; the class follows the symbolic errno.
  static IoError from_errno(int number);
  static IoError of_class(IoClass io_class, std::string message) { return IoError{std::nullopt, io_class, std::move(message)}; }

  friend bool operator==(const IoError&, const IoError&) = default;
};

IoClass io_class_of_errno(int number) noexcept;

}  // namespace quorvel::errors
