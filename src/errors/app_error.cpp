/*
 * Builds the error values: system error numbers are sorted into classes and given a text, and each
 * factory sets a kind and the fields that go with it. Fields a factory does not set keep their
 * defaults, so readers of an error should go by its kind.
 */
#include "errors/app_error.hpp"

#include <cerrno>
#include <cstring>

namespace quorvel::errors {

// Both permission numbers share one class. Numbers without a case become `Other`, for which later
// wording has to rely on the system's own text.
IoClass io_class_of_errno(int number) noexcept {
  switch (number) {
    case ENOENT: return IoClass::NotFound;
    case EPERM:
    case EACCES: return IoClass::PermissionDenied;
    case ENOTDIR: return IoClass::NotADirectory;
    case EISDIR: return IoClass::IsADirectory;
    case EROFS: return IoClass::ReadOnlyFileSystem;
    case ENOSPC: return IoClass::DiskFull;
    case ENAMETOOLONG: return IoClass::InvalidName;
    default: return IoClass::Other;
  }
}

// The number is kept as a field and also ends the text, as in "No such file or directory (os error
// 2)". The wording code searches for that exact suffix, so its form must not change alone.
IoError IoError::from_errno(int number) {
  // strerrordesc_np ignores the locale and is safe on any thread, unlike strerror.
  const char* description = ::strerrordesc_np(number);
  // The description is null for a number the library doesn't know; 9999 gives "Unknown error
  // 9999".
  std::string text = description ? description : "Unknown error " + std::to_string(number);
  return IoError{number, io_class_of_errno(number), text + " (os error " + std::to_string(number) + ")"};
}

AppError AppError::io(IoError error) {
  AppError e(Kind::Io);
  e.io_ = std::move(error);
  return e;
}

AppError AppError::source_io(std::string subject, std::string path, IoError error) {
  AppError e(Kind::SourceIo);
  e.subject_ = std::move(subject);
  e.path_ = std::move(path);
  e.io_ = std::move(error);
  return e;
}

AppError AppError::file_too_large(std::optional<std::string> subject, std::uint64_t limit, bool automatic) {
  AppError e(Kind::FileTooLarge);
  e.subject_ = std::move(subject);
  e.limit_ = limit;
  e.automatic_ = automatic;
  return e;
}

// The kind is taken as given and not checked against the text.
AppError AppError::with_text(Kind kind, std::string text) {
  AppError e(kind);
  e.text_ = std::move(text);
  return e;
}

AppError AppError::stored_data_invalid(std::string message, std::uint64_t line, std::uint64_t column) {
  AppError e(Kind::StoredDataInvalid);
  e.text_ = std::move(message);
  e.line_ = line;
  e.column_ = column;
  return e;
}

// Sets no text, so `message()` falls back to its general sentence.
AppError AppError::archive_password_required(std::optional<std::string> side) {
  AppError e(Kind::ArchivePasswordRequired);
  e.side_ = std::move(side);
  return e;
}

AppError AppError::archive_password_incorrect(std::string message, std::optional<std::string> side) {
  AppError e(Kind::ArchivePasswordIncorrect);
  e.text_ = std::move(message);
  e.side_ = std::move(side);
  return e;
}

}  // namespace quorvel::errors
