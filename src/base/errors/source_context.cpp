/*
 * Adds to an error which source it concerns. for_source turns an Io error into a SourceIo error
 * with subject and path, and only sets the subject of a too-large one. archive_unsafe marks its
 * error so that with_archive_side can later work the side into the text. The functions that change
 * an error take it by value, so callers must use the returned one.
 */
#include <sys/stat.h>

#include <filesystem>

#include "base/errors/app_error.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/internal/app_error_details.hpp"
#include "base/errors/lossy_text.hpp"

namespace quorvel::errors {

namespace {

constexpr std::string_view unsafe_archive_prefix = "Archive could not be read safely: ";

// The last component when it is an ordinary name; a trailing separator is not a component.
std::string display_name(const std::string& raw) {
  // Trailing slashes go first because the filename of "/a/b/" would be empty; the loop stops at
  // one character, so "/" stays.
  std::string trimmed = raw;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::filesystem::path name = std::filesystem::path(trimmed).filename();
  if (name.empty() || name == "." || name == ".." || trimmed == "/") return encodings::lossy_utf8(raw);
  return encodings::lossy_utf8(name.native());
}

// Any failure of stat counts as no. For "/a/note.txt/x", where note.txt is a file, stat fails and
// for_source reports the source as not found.
bool names_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string source_subject(const std::string& path, std::optional<std::string_view> side) {
  std::string quoted = "\"" + display_name(path) + "\"";
  if (!side) return quoted;
  return "The " + std::string(*side) + " source " + quoted;
}

AppError AppError::for_source(AppError error, const std::string& path, std::optional<std::string_view> side) {
  if (error.kind_ == Kind::FileTooLarge) {
    error.details().subject = source_subject(path, side);
    return error;
  }
  // Kinds other than Io pass through, so a second call does not replace the source named by the
  // first.
  if (error.kind_ != Kind::Io) return error;
  IoError io = error.io_error() ? *error.io_error() : IoError::of_class(IoClass::Other, std::string());
  // A file standing where a folder was expected usually means the named thing does not exist.
  if (io.io_class == IoClass::NotADirectory && !names_regular_file(path))
    io = IoError::of_class(IoClass::NotFound, io.text);
  return source_io(source_subject(path, side), encodings::lossy_utf8(path), std::move(io));
}

AppError AppError::archive_unsafe(std::string reason) {
  AppError e(Kind::NativeTaskFailed);
  e.details().text = std::string(unsafe_archive_prefix) + reason;
  e.details().unsafe_archive = true;
  return e;
}

AppError AppError::on_side(AppError error, std::string_view side) {
  error.details().side = std::string(side);
  return error;
}

AppError AppError::with_archive_side(AppError error, std::string_view side) {
  switch (error.kind_) {
    case Kind::NativeTaskFailed:
      // The substr below counts on the prefix that archive_unsafe puts in front. Once a side is
      // set the text is left alone, so a second call cannot cut into it again.
      if (error.unsafe_archive() && !error.side()) {
        error.details().text = "The " + std::string(side) + " archive could not be read safely: " +
                               error.text().substr(unsafe_archive_prefix.size());
        error.details().side = std::string(side);
      }
      return error;
    case Kind::ArchivePasswordRequired:
    case Kind::ArchivePasswordIncorrect: error.details().side = std::string(side); return error;
    default: return error;
  }
}

}  // namespace quorvel::errors
