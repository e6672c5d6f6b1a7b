/*
 * Rewords system errors for people: known classes get a fixed phrase, others keep the system's
 * words without the "(os error N)" suffix. `io_reason` picks the way for one error, and
 * `plain_os_errors` does the same for errors quoted inside longer text.
 */
#include <re2/re2.h>

#include <charconv>

#include "encodings/white_space.hpp"
#include "errors/app_error.hpp"
#include "errors/lossy_text.hpp"

namespace quorvel::errors {

namespace {

// The leading space belongs to the marker, so cutting there leaves no space behind.
constexpr std::string_view os_error_marker = " (os error";

// `Other` has no phrase and gives an empty view, so callers rule it out first.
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

// Compiled once, on first use. The phrase may not contain a colon, so in "a.txt: Permission denied
// (os error 13)" only the part from "Permission" on is replaced.
const RE2& os_error_pattern() {
  static const RE2 pattern(R"(([A-Za-z][A-Za-z ,/'-]*) \(os error (\p{Nd}+)\))");
  return pattern;
}

}  // namespace

std::string os_error_words(int number, std::string_view text) {
  IoClass io_class = io_class_of_errno(number);
  if (io_class != IoClass::Other) return std::string(words_of_class(io_class));
  std::size_t cut = text.find(os_error_marker);
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  return lower_first(encodings::trim_unicode_white_space(text));
}

// `copied` marks the end of the last match: text between matches is copied unchanged, and text
// without a match comes back whole. The matches point into `text`, which is what makes the pointer
// difference an offset.
std::string plain_os_errors(std::string_view text) {
  std::string out;
  re2::StringPiece match[3];
  std::size_t copied = 0;
  while (os_error_pattern().Match(text, copied, text.size(), RE2::UNANCHORED, match, 3)) {
    std::size_t start = static_cast<std::size_t>(match[0].data() - text.data());
    out.append(text.substr(copied, start - copied));
    std::string_view digits(match[2].data(), match[2].size());
    int number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // A number that does not fit, or is not written in ASCII digits, counts as 0.
    if (ec != std::errc() || end != digits.data() + digits.size()) number = 0;
    // With number 0 the class is `Other`, so the matched phrase is kept and only the suffix goes.
    out.append(os_error_words(number, std::string_view(match[1].data(), match[1].size())));
    copied = start + match[0].size();
  }
  out.append(text.substr(copied));
  return out;
}

// The number decides when there is one. Without it only two classes have their phrase used; the
// rest keep their own text, searched for quoted system errors.
std::string io_reason(const IoError& error) {
  if (error.os_number) return os_error_words(*error.os_number, error.text);
  if (error.io_class == IoClass::NotFound || error.io_class == IoClass::PermissionDenied)
    return std::string(words_of_class(error.io_class));
  return plain_os_errors(error.text);
}

}  // namespace quorvel::errors
