/*
 * Builds, copies and compares error values. Each factory sets the kind and writes what it carries
 * through details(), which allocates the block on first use; before that, and after a move, the
 * pointer is null. The const accessors fall back to defaults when it is null, so callers may ask
 * an error of whatever kind for whatever field. A copy gets a block of its own, so changing one
 * error does not change another.
 */
#include "base/errors/app_error.hpp"

#include "base/errors/internal/app_error_details.hpp"

#include <cerrno>
#include <cstring>

namespace quorvel::errors {

// EPERM and EACCES share a class. A number not listed, such as EIO, becomes Other and is then told
// apart only by the number and text that from_errno stores beside the class.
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

IoError IoError::from_errno(int number) {
  // strerrordesc_np ignores the locale and is safe on any thread, unlike strerror.
  const char* description = ::strerrordesc_np(number);
  // A number without a description gives null, so the text names the number instead. On Linux, 2
  // becomes "No such file or directory (os error 2)".
  std::string text = description ? description : "Unknown error " + std::to_string(number);
  return IoError{number, io_class_of_errno(number), text + " (os error " + std::to_string(number) + ")"};
}

namespace {

// Accessors that return references need an object that outlives the call, so errors without a
// block share this constant one.
const AppError::Details& no_details() {
  static const AppError::Details none;
  return none;
}

}  // namespace

AppError::AppError(Kind kind) : kind_(kind) {}
AppError::AppError(const AppError& other)
    : kind_(other.kind_), details_(other.details_ ? std::make_unique<Details>(*other.details_) : nullptr) {}
AppError::AppError(AppError&& other) noexcept = default;
AppError& AppError::operator=(const AppError& other) {
  // The copy is made in full before it is moved in, so a failed allocation leaves this error as it
  // was. The temporary also selects the move assignment rather than this function again.
  if (this != &other) *this = AppError(other);
  return *this;
}
AppError& AppError::operator=(AppError&& other) noexcept = default;
AppError::~AppError() = default;

// A null block equals a block that holds only defaults, so a mere call of details() does not make
// two errors differ.
bool operator==(const AppError& a, const AppError& b) {
  if (a.kind_ != b.kind_) return false;
  const auto& x = a.details_ ? *a.details_ : no_details();
  const auto& y = b.details_ ? *b.details_ : no_details();
  return x == y;
}

AppError::Details& AppError::details() {
  if (!details_) details_ = std::make_unique<Details>();
  return *details_;
}

const std::string& AppError::text() const noexcept { return (details_ ? *details_ : no_details()).text; }
const std::optional<std::string>& AppError::subject() const noexcept { return (details_ ? *details_ : no_details()).subject; }
const std::string& AppError::path() const noexcept { return (details_ ? *details_ : no_details()).path; }
const std::optional<IoError>& AppError::io_error() const noexcept { return (details_ ? *details_ : no_details()).io; }
// Numbers and flags are returned by value, so a null block needs no shared object behind them.
std::uint64_t AppError::limit() const noexcept { return details_ ? details_->limit : 0; }
bool AppError::automatic() const noexcept { return details_ && details_->automatic; }
const std::optional<std::string>& AppError::side() const noexcept { return (details_ ? *details_ : no_details()).side; }
std::uint64_t AppError::line() const noexcept { return details_ ? details_->line : 0; }
std::uint64_t AppError::column() const noexcept { return details_ ? details_->column : 0; }
bool AppError::beyond_limits() const noexcept { return details_ && details_->beyond_limits; }
bool AppError::unsafe_archive() const noexcept { return details_ && details_->unsafe_archive; }

AppError AppError::io(IoError error) {
  AppError e(Kind::Io);
  e.details().io = std::move(error);
  return e;
}

AppError AppError::source_io(std::string subject, std::string path, IoError error) {
  AppError e(Kind::SourceIo);
  e.details().subject = std::move(subject);
  e.details().path = std::move(path);
  e.details().io = std::move(error);
  return e;
}

AppError AppError::file_too_large(std::optional<std::string> subject, std::uint64_t limit, bool automatic) {
  AppError e(Kind::FileTooLarge);
  e.details().subject = std::move(subject);
  e.details().limit = limit;
  e.details().automatic = automatic;
  return e;
}

AppError AppError::with_text(Kind kind, std::string text) {
  AppError e(kind);
  // The side is recorded once, here, so that no reader of a format can leave it out.
  if (is_malformed_source(kind)) {
    // The space after the word matters: "Leftover" gives no side. The prefix is read before the
    // text is moved into the details below.
    if (text.starts_with("Left ")) e.details().side = "left";
    else if (text.starts_with("Right ")) e.details().side = "right";
  }
  e.details().text = std::move(text);
  return e;
}

AppError AppError::stored_data_invalid(std::string message, std::uint64_t line, std::uint64_t column) {
  AppError e(Kind::StoredDataInvalid);
  e.details().text = std::move(message);
  e.details().line = line;
  e.details().column = column;
  return e;
}

AppError AppError::source_beyond_limits(std::string message) {
  AppError e(Kind::ComparisonIncomplete);
  e.details().text = std::move(message);
  e.details().beyond_limits = true;
  return e;
}

AppError AppError::archive_password_required(std::optional<std::string> side) {
  AppError e(Kind::ArchivePasswordRequired);
  e.details().side = std::move(side);
  return e;
}

// The side comes from the caller here and is not read from the message, even if that begins with
// "Left ".
AppError AppError::archive_password_incorrect(std::string message, std::optional<std::string> side) {
  AppError e(Kind::ArchivePasswordIncorrect);
  e.details().text = std::move(message);
  e.details().side = std::move(side);
  return e;
}

}  // namespace quorvel::errors
