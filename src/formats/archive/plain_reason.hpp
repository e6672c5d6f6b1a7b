#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/archive/compression/read_error.hpp"
#include "formats/archive/zip/archive.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

// The plain lower-case clause for a reader's failure, fit to follow "Archive could not be read
// safely: " or "Office document is not a valid ZIP: ". Decided by the condition; a failure with no
// condition of its own (Other) is said in its own words.
std::string plain_reason(const compression::ReadError& error);
// Why a ZIP archive could not be opened.
std::string plain_reason(const zip::OpenFailure& failure);
// A text from outside the readers (an I/O error, a sentence of the scan): the text itself, less the
// ZIP reader's "invalid Zip archive: " prefix.
std::string plain_reason(std::string_view text);

// "Archive could not be read safely: {}" with the plain reason.
errors::AppError archive_error(const compression::ReadError& error);
errors::AppError archive_error(const zip::OpenFailure& failure);
errors::AppError archive_error(std::string_view text);
errors::AppError archive_error(const errors::IoError& error);

// A failure while a member's bytes were read: the error for the user and, when a reader or decoder
// reported it, its condition.
struct MemberFailure {
  errors::AppError error;
  std::optional<compression::Condition> condition;
};

// A read failure of an encrypted member read with a password becomes a refused password when it
// is a failure a wrong key makes: a checksum or authentication mismatch, or damaged data. Limits,
// I/O errors and failures of other members pass unchanged.
errors::AppError zip_stream_error(const MemberFailure& failure, bool encrypted, bool password_given);

}  // namespace quorvel::comparison::archive
