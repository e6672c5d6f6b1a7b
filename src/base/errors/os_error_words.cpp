/*
 * Turns an I/O error into a short reason that can follow other words in a message. io_reason sends
 * errors with a number to os_error_words, where the class of the number picks fixed words and only
 * numbers of class Other use the given text. Errors without a number use their class or their own
 * message.
 */
#include "base/encodings/white_space.hpp"
#include "base/errors/app_error.hpp"
#include "base/errors/lossy_text.hpp"

namespace quorvel::errors {

namespace {

constexpr std::string_view os_error_marker = " (os error";

std::string_view words_of_class(IoClass io_class) {
  switch (io_class) {
    case IoClass::NotFound: return "it was not found";
    case IoClass::PermissionDenied: return "permission was denied";
    case IoClass::NotADirectory: return "a folder in its path is a file";
    case IoClass::IsADirectory: return "it is a folder";
    case IoClass::ReadOnlyFileSystem: return "the disk is read-only";
    case IoClass::DiskFull: return "the disk is full";
    case IoClass::InvalidName: return "the name is too long or not allowed";
    case IoClass::Other: return {};
  }
  return {};
}

}  // namespace

std::string os_error_words(int number, std::string_view text) {
  IoClass io_class = io_class_of_errno(number);
  if (io_class != IoClass::Other) return std::string(words_of_class(io_class));
  std::size_t cut = text.find(os_error_marker);
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  // The suffix is cut and the space trimmed first, since lower_first looks only at the very first
  // character: "  Input/output error (os error 5)" becomes "input/output error".
  return lower_first(encodings::trim_unicode_white_space(text));
}

std::string io_reason(const IoError& error) {
  if (error.os_number) return os_error_words(*error.os_number, error.text);
  if (error.io_class == IoClass::NotFound || error.io_class == IoClass::PermissionDenied)
    return std::string(words_of_class(error.io_class));
  return error.text;  // a message of our own, already in words
}

}  // namespace quorvel::errors
