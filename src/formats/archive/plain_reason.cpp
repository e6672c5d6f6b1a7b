/*
 * Turns failures met while reading an archive into clauses for the user and wraps them as
 * application errors. A reader's failure gets a fixed clause chosen by its condition; a failed ZIP
 * opening is first mapped to such a condition, so both routes end in the same words. What has no
 * clause falls through to its own text. The archive_error overloads wrap the clause, and
 * zip_stream_error can then turn a finished error into a refused password.
 */
#include "formats/archive/plain_reason.hpp"

namespace quorvel::comparison::archive {

using compression::Condition;

std::string plain_reason(const compression::ReadError& error) {
  switch (error.condition) {
    case Condition::ZipNoEndRecord:
      return "it is not a complete ZIP archive: the file ends before its list of entries, or never had one";
    case Condition::ZipEntryDamaged:
      return "it is not a complete ZIP archive: the file ends inside one of its entries, or an entry is damaged";
    case Condition::ZipDirectoryDamaged:
    case Condition::ZipInconsistent: return "it is not a complete ZIP archive: its list of entries is damaged";
    case Condition::ChecksumMismatch:
    case Condition::AuthenticationFailed: return "an entry's content is damaged: it does not match its checksum";
    case Condition::DeflateDamaged: return "an entry's compressed content is damaged";
    case Condition::LaterVolume: return "this is a later part of a multi-part archive: open its first part";
    // The one clause that names the entry, so error.entry must be filled in for this condition.
    case Condition::EntryCutShort:
      return "entry " + error.entry +
             " is cut short: the archive ends inside it, or a part of a multi-part archive is missing";
    case Condition::SizeOverflow: return "an entry's header is damaged: it gives a size the archive cannot hold";
    case Condition::UnexpectedEnd: return "the file ends before the archive does, so it is cut short or damaged";
    case Condition::DataDamaged: return "its compressed data is damaged";
    case Condition::ZipSplit: return "it is one part of a split ZIP archive, which is not supported";
    case Condition::HeaderDuplicated: return "its header is damaged";
    case Condition::InvalidOptions: return "it is compressed with options this app does not read";
    case Condition::HeaderNumber: return "an entry's header is damaged: a number in it is no number";
    case Condition::UnsupportedMethod: return "an entry is compressed in a way this app does not read";
    case Condition::HeaderChecksum: return "a header of the archive is damaged: it does not match its checksum";
    // Leaves the switch for the raw detail below. With no default label, a compiler can warn when
    // a new condition has no case here.
    case Condition::Other: break;
  }
  return plain_reason(std::string_view(error.detail));
}

std::string plain_reason(const zip::OpenFailure& failure) {
  using Kind = zip::OpenFailure::Kind;
  switch (failure.kind) {
    // The failure's text goes along as detail but does not show, since the three conditions used
    // here have fixed clauses.
    case Kind::NoEndRecord: return plain_reason(compression::read_error(Condition::ZipNoEndRecord, failure.text));
    case Kind::DirectoryDamaged: return plain_reason(compression::read_error(Condition::ZipDirectoryDamaged, failure.text));
    case Kind::SplitOverDisks: return plain_reason(compression::read_error(Condition::ZipSplit, failure.text));
    case Kind::Unreadable: break;
  }
  return plain_reason(std::string_view(failure.text));
}

std::string plain_reason(std::string_view text) {
  constexpr std::string_view zip_prefix = "invalid Zip archive: ";
  // Dropped once and only at the very start: "invalid Zip archive: Some Reason" becomes "Some
  // Reason".
  if (text.starts_with(zip_prefix)) text.remove_prefix(zip_prefix.size());
  return std::string(text);
}

errors::AppError archive_error(const compression::ReadError& error) { return errors::AppError::archive_unsafe(plain_reason(error)); }
errors::AppError archive_error(const zip::OpenFailure& failure) { return errors::AppError::archive_unsafe(plain_reason(failure)); }
errors::AppError archive_error(std::string_view text) { return errors::AppError::archive_unsafe(plain_reason(text)); }
errors::AppError archive_error(const errors::IoError& error) { return errors::AppError::archive_unsafe(plain_reason(error.text)); }

errors::AppError zip_stream_error(const MemberFailure& failure, bool encrypted, bool password_given) {
  // Without encryption, a password and a known condition there is no ground to blame the key.
  if (!encrypted || !password_given || !failure.condition) return failure.error;
  switch (*failure.condition) {
    // A wrong key decrypts to noise, which a decoder may reject before any checksum is compared,
    // so damaged data counts here beside a failed check.
    case Condition::ChecksumMismatch:
    case Condition::AuthenticationFailed:
    case Condition::DeflateDamaged:
    case Condition::DataDamaged:
      // Only the kind of error changes; the message already built is carried over.
      return errors::AppError::archive_password_incorrect(failure.error.message());
    default: return failure.error;
  }
}

}  // namespace quorvel::comparison::archive
