/*
 * Turns an AppError into the sentence, code and detail that are shown for it. AppError::message
 * picks the main sentence by kind: a fixed one, the error's own text, or one built from its
 * subject and I/O class. CommandError::from joins that sentence with a code and an optional
 * detail, and describe flattens the result into one line, after returning early for errors whose
 * sentence is enough alone. The switches here all work on the kind, so a new kind needs a look at
 * each of them.
 */
#include <fmt/format.h>

#include "base/errors/app_error.hpp"
#include "base/errors/lossy_text.hpp"

namespace quorvel::errors {

namespace {

using Kind = AppError::Kind;

// A megabyte here is 1024 * 1024 bytes, so the highest automatic limit below is exactly 100 MB.
constexpr std::uint64_t bytes_per_mb = 1'048'576;
// Settings allow no higher limit for loading text automatically.
constexpr std::uint64_t highest_automatic_limit = 104'857'600;

// The subject of a too-large error that has not been given one by for_source.
constexpr std::string_view selected_file = "The selected file";
constexpr std::string_view selected_source_unreadable = "The selected source could not be read";
constexpr std::string_view selected_source_not_found = "The selected source was not found";
constexpr std::string_view selected_source_denied = "The selected source could not be read because permission was denied";
constexpr auto unsupported_mode_message = "Unsupported comparison mode {}";

// An error without I/O data counts as Other, so callers can test the class without checking for
// null first.
IoClass class_of(const std::optional<IoError>& io) { return io ? io->io_class : IoClass::Other; }

// Whole megabytes print without a decimal: 5,242,880 gives "5 MB", while 1,572,864 gives "1.5 MB".
// A limit far below a megabyte rounds down to "0.0 MB", as 1,000 does.
std::string size_in_mb(std::uint64_t limit) {
  if (limit % bytes_per_mb == 0) return fmt::format("{} MB", limit / bytes_per_mb);
  return fmt::format("{:.1f} MB", static_cast<double>(limit) / static_cast<double>(bytes_per_mb));
}

// The subject opens the sentence, so it must be able to start one, like the quoted name that
// source_subject builds. Classes without a case of their own, such as DiskFull, share the general
// wording.
std::string source_io_message(const std::string& subject, IoClass io_class) {
  switch (io_class) {
    case IoClass::NotFound: return subject + " was not found. It may have been moved, renamed, or deleted";
    case IoClass::PermissionDenied: return subject + " could not be read because permission was denied";
    case IoClass::NotADirectory: return subject + " is a file, not a folder";
    case IoClass::IsADirectory: return subject + " is a folder, not a file";
    default: return subject + " could not be read";
  }
}

std::string too_large_message(const std::optional<std::string>& subject, std::uint64_t limit, bool automatic) {
  std::string who = subject ? *subject : std::string(selected_file);
  std::string size = size_in_mb(limit);
  if (!automatic) return fmt::format("{} is larger than {}, the most this kind of comparison reads", who, size);
  // Raising the setting helps only below the ceiling: a limit of 50 MB gets this advice, while one
  // of exactly 104,857,600 falls through to the advice to compare as binary.
  if (limit < highest_automatic_limit)
    return fmt::format(
        "{} is larger than the {} limit for loading text automatically. Raise \"Maximum automatic text size\" in "
        "Settings to open it",
        who, size);
  return fmt::format(
      "{} is larger than the {} limit for loading text automatically, which is the highest that Settings allows. "
      "Compare it as binary to see its bytes",
      who, size);
}

// The fixed message of a kind that carries a detail text, or empty for other kinds.
std::string_view fixed_message(Kind kind) {
  switch (kind) {
    case Kind::Io: return selected_source_unreadable;
    case Kind::UnsupportedEncoding: return "The selected file does not contain supported text";
    case Kind::InvalidJson: return "The JSON input is malformed";
    case Kind::InvalidYaml: return "The YAML input is malformed";
    case Kind::InvalidToml: return "The TOML input is malformed";
    case Kind::InvalidIni: return "The INI input is malformed";
    case Kind::InvalidPlist: return "The property list is malformed";
    case Kind::InvalidNotebook: return "The notebook is malformed";
    case Kind::InvalidDatabase: return "The SQLite database could not be read";
    case Kind::InvalidXml: return "The XML input is malformed";
    case Kind::InvalidCsv: return "The CSV input is malformed";
    case Kind::InvalidHttpResponse: return "The HTTP message is malformed";
    case Kind::InvalidSql: return "The SQL schema is malformed";
    case Kind::InvalidGraphql: return "The GraphQL schema is malformed";
    case Kind::SaveFailed: return "The modified source could not be saved";
    case Kind::FileChangedOnDisk:
      return "The file changed on disk after it was opened. Reopen or compare it again before saving";
    case Kind::ReadOnlyFile: return "The file is read-only. Confirm to save over it anyway, or save the edits elsewhere";
    case Kind::ExportFailed: return "The report could not be exported";
    case Kind::StoredDataInvalid: return "Stored application data is malformed";
    case Kind::ArchivePasswordRequired: return "This archive is password-protected";
    case Kind::ArchivePasswordIncorrect: return "The archive password was not accepted";
    // An empty view here would become an empty message, so a kind without a fixed sentence needs
    // its own case in AppError::message.
    default: return {};
  }
}

// Only the two I/O kinds look at the class: a denied read gets a code of its own, and other I/O
// failures share one.
std::string_view code_of(Kind kind, IoClass io_class) {
  switch (kind) {
    case Kind::Io:
    case Kind::SourceIo: return io_class == IoClass::PermissionDenied ? "permission_denied" : "unreadable_source";
    case Kind::FileTooLarge: return "file_too_large";
    case Kind::UnsupportedEncoding: return "unsupported_encoding";
    case Kind::UnknownEncoding: return "unknown_encoding";
    case Kind::InvalidJson: return "invalid_json";
    case Kind::InvalidYaml: return "invalid_yaml";
    case Kind::InvalidToml: return "invalid_toml";
    case Kind::InvalidIni: return "invalid_ini";
    case Kind::InvalidPlist: return "invalid_plist";
    case Kind::InvalidNotebook: return "invalid_notebook";
    case Kind::InvalidDatabase: return "invalid_database";
    case Kind::InvalidXml: return "invalid_xml";
    case Kind::InvalidCsv: return "invalid_csv";
    case Kind::InvalidHttpResponse: return "invalid_http_response";
    case Kind::InvalidSql: return "invalid_sql";
    case Kind::InvalidGraphql: return "invalid_graphql";
    case Kind::SaveFailed: return "save_failed";
    case Kind::FileChangedOnDisk: return "file_changed_on_disk";
    case Kind::ReadOnlyFile: return "read_only_file";
    case Kind::ExportFailed: return "export_failed";
    case Kind::StoredDataInvalid: return "stored_data_invalid";
    case Kind::NativeTaskFailed: return "native_task_failed";
    case Kind::ArchivePasswordRequired: return "archive_password_required";
    case Kind::ArchivePasswordIncorrect: return "archive_password_incorrect";
    case Kind::ComparisonIncomplete: return "comparison_incomplete";
    case Kind::InvalidIgnoreRule: return "invalid_ignore_rule";
    case Kind::InvalidSyncPoint: return "invalid_sync_point";
    case Kind::FolderOperationFailed: return "folder_operation_failed";
    case Kind::PatchFailed: return "patch_failed";
  }
  // With no default in the switch, a compiler can warn about a kind that has no case; until it
  // gets one, such a kind ends up with this general code.
  return "unreadable_source";
}

// Relies on the order in which Kind is declared: a kind placed between these two counts as a
// format reader, and detail_of then gives out its text.
bool is_format_reader(Kind kind) { return kind >= Kind::InvalidJson && kind <= Kind::InvalidGraphql; }

// Gives the technical part that goes with the main sentence. No value means the kind has none, as
// for PatchFailed, whose text is already the message. An empty string is also possible, and
// describe treats both alike.
std::optional<std::string> detail_of(const AppError& e) {
  switch (e.kind()) {
    case Kind::Io: return e.io_error() ? e.io_error()->text : std::string();
    // The path appears here because the message for this kind names only the subject.
    case Kind::SourceIo: return e.path() + ": " + (e.io_error() ? e.io_error()->text : std::string());
    case Kind::SaveFailed:
    case Kind::ExportFailed: return e.text();  // written with io_reason where an I/O error is part of it
    case Kind::StoredDataInvalid:
      if (e.line() == 0) return e.text();
      return fmt::format("{} at line {} column {}", e.text(), e.line(), e.column());
    case Kind::ArchivePasswordRequired: return e.side();
    // When the side is known it forms the first line, and the text follows after the line break.
    case Kind::ArchivePasswordIncorrect: return e.side() ? *e.side() + "\n" + e.text() : e.text();
    default:
      if (is_format_reader(e.kind())) return e.text();
      return std::nullopt;
  }
}

// Safety-limit sentences of the XML and CSV readers stand on their own.
bool is_limit_sentence(std::string_view detail) {
  // The test goes by wording, so a reader's limit sentence must keep one of these phrases;
  // otherwise describe puts the "malformed" message in front of it.
  return detail.find("exceeds the safe") != std::string_view::npos ||
         detail.find("exceed the safe") != std::string_view::npos ||
         detail.find("not read, for safety") != std::string_view::npos;
}

}  // namespace

AppError AppError::unsupported_mode(std::string_view mode) {
  return native(fmt::format(unsupported_mode_message, mode));
}

// The range test of is_format_reader cannot stand in for this list, since it lets in
// InvalidGraphql, which does not count here.
bool AppError::is_reading_failure() const noexcept {
  switch (kind_) {
    case Kind::InvalidJson:
    case Kind::InvalidYaml:
    case Kind::InvalidToml:
    case Kind::InvalidIni:
    case Kind::InvalidPlist:
    case Kind::InvalidNotebook:
    case Kind::InvalidXml:
    case Kind::InvalidCsv:
    case Kind::InvalidHttpResponse: return true;
    case Kind::ComparisonIncomplete: return beyond_limits();
    default: return false;
  }
}

std::string AppError::message() const {
  switch (kind_) {
    case Kind::SourceIo: return source_io_message(subject().value_or(std::string()), class_of(io_error()));
    case Kind::FileTooLarge: return too_large_message(subject(), limit(), automatic());
    // Quoting turns control characters in the name into visible escapes, so they cannot break up
    // the message.
    case Kind::UnknownEncoding: return quoted_literal(text()) + " is not an encoding Quorvel knows";
    case Kind::NativeTaskFailed:
    case Kind::ComparisonIncomplete:
    case Kind::InvalidIgnoreRule:
    case Kind::InvalidSyncPoint:
    case Kind::FolderOperationFailed:
    case Kind::PatchFailed: return text();
    default: return std::string(fixed_message(kind_));
  }
}

std::string AppError::describe() const {
  // Without this return the limit sentence would follow "The XML input is malformed: ", although
  // the input may only be too large.
  if ((kind_ == Kind::InvalidXml || kind_ == Kind::InvalidCsv) && is_limit_sentence(text())) return text();
  IoClass io_class = class_of(io_error());
  // For these two causes a sentence that names the cause replaces both the general message and the
  // system's text.
  if (kind_ == Kind::Io && io_class == IoClass::NotFound) return std::string(selected_source_not_found);
  if (kind_ == Kind::Io && io_class == IoClass::PermissionDenied) return std::string(selected_source_denied);
  // The message already tells the cause for these classes, so the path and the system's text are
  // left off. Other classes, such as DiskFull, go on and get both as the detail.
  if (kind_ == Kind::SourceIo && (io_class == IoClass::NotFound || io_class == IoClass::PermissionDenied ||
                                  io_class == IoClass::NotADirectory || io_class == IoClass::IsADirectory))
    return message();
  CommandError command = CommandError::from(*this);
  // An Io error with the text "Broken pipe" becomes "The selected source could not be read: Broken
  // pipe". The check for empty detail avoids a sentence that ends in a bare colon.
  if (command.detail && !command.detail->empty()) return command.message + ": " + *command.detail;
  return command.message;
}

// This calls message but not describe, which lets describe build on it without endless recursion.
CommandError CommandError::from(const AppError& error) {
  return CommandError{std::string(code_of(error.kind(), class_of(error.io_error()))), error.message(), detail_of(error)};
}

}  // namespace quorvel::errors
