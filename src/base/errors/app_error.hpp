#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors/io_error.hpp"

namespace quorvel::errors {

// The form in which an error leaves the system.
struct CommandError {
  std::string code;
  std::string message;
  std::optional<std::string> detail;

  static CommandError from(const class AppError& error);
  friend bool operator==(const CommandError&, const CommandError&) = default;
};

// The one error type of the library: a kind and the data that kind carries. The data sits
// behind a pointer, so that every result that may hold an error stays small and cheap to move.
class AppError {
 public:
  enum class Kind {
    Io,
    SourceIo,
    FileTooLarge,
    UnsupportedEncoding,
    UnknownEncoding,
    InvalidJson,
    InvalidYaml,
    InvalidToml,
    InvalidIni,
    InvalidPlist,
    InvalidNotebook,
    InvalidDatabase,
    InvalidXml,
    InvalidCsv,
    InvalidHttpResponse,
    InvalidSql,
    InvalidGraphql,
    SaveFailed,
    FileChangedOnDisk,
    ReadOnlyFile,
    ExportFailed,
    StoredDataInvalid,
    NativeTaskFailed,
    ArchivePasswordRequired,
    ArchivePasswordIncorrect,
    ComparisonIncomplete,
    InvalidIgnoreRule,
    InvalidSyncPoint,
    FolderOperationFailed,
    PatchFailed,
  };

  static AppError io(IoError error);
  static AppError source_io(std::string subject, std::string path, IoError error);
  static AppError file_too_large(std::optional<std::string> subject, std::uint64_t limit, bool automatic);
  // A kind that carries nothing (UnsupportedEncoding, FileChangedOnDisk, ReadOnlyFile)
  // or only a text (detail text or message text, by kind). A malformed source whose detail
  // begins with "Left " or "Right " records that side.
  static AppError with_text(Kind kind, std::string text = {});
  // The kinds of a source that could not be read in its format (JSON through HTTP messages):
  // their detail names the side they concern, and callers put that side's path in front.
  static constexpr bool is_malformed_source(Kind kind) noexcept {
    return kind >= Kind::InvalidJson && kind <= Kind::InvalidHttpResponse;
  }
  static AppError unknown_encoding(std::string name) { return with_text(Kind::UnknownEncoding, std::move(name)); }
  static AppError native(std::string message) { return with_text(Kind::NativeTaskFailed, std::move(message)); }
  // An error of the JSON reader: its message and 1-based line and column (0 when unknown).
  static AppError stored_data_invalid(std::string message, std::uint64_t line, std::uint64_t column);
  static AppError archive_password_required(std::optional<std::string> side = std::nullopt);
  static AppError archive_password_incorrect(std::string message, std::optional<std::string> side = std::nullopt);
  // A comparison that stopped because a source goes beyond what is supported (nested too deep,
  // aliases repeated too often): ComparisonIncomplete with its message, which callers tell from
  // other incomplete comparisons by `beyond_limits`, not by its words.
  static AppError source_beyond_limits(std::string message);
  // "Archive could not be read safely: {reason}", NativeTaskFailed; `with_archive_side` names the side.
  static AppError archive_unsafe(std::string reason);
  // "Unsupported comparison mode {mode}", NativeTaskFailed: a mode no engine of this build runs.
  static AppError unsupported_mode(std::string_view mode);

  struct Details;  // what the kind carries; defined in errors/internal/app_error_details.hpp

  Kind kind() const noexcept { return kind_; }
  // The carried detail or message text, the encoding name, or the JSON reader's message.
  const std::string& text() const noexcept;
  const std::optional<std::string>& subject() const noexcept;
  const std::string& path() const noexcept;
  const std::optional<IoError>& io_error() const noexcept;
  std::uint64_t limit() const noexcept;
  bool automatic() const noexcept;
  const std::optional<std::string>& side() const noexcept;
  std::uint64_t line() const noexcept;
  std::uint64_t column() const noexcept;
  bool beyond_limits() const noexcept;
  bool unsafe_archive() const noexcept;
  // Whether a source could not be read in the format it was compared as: malformed, or beyond what
  // is supported. Its text may still compare as text. A database or an SQL schema that cannot be
  // read is not such a failure.
  bool is_reading_failure() const noexcept;

  // The finished English sentence for the user, without a closing full stop.
  std::string message() const;
  // The one-line text the command line prints after "Quorvel: ".
  std::string describe() const;

  // Names the source in I/O and size errors; other kinds come back unchanged.
  // `path` is the path's native text (a std::filesystem::path converts to it).
  static AppError for_source(AppError error, const std::string& path, std::optional<std::string_view> side);
  // Names the side in archive errors; other kinds come back unchanged.
  static AppError with_archive_side(AppError error, std::string_view side);
  // Records the side ("left" or "right") an error concerns, without changing its words, so that
  // callers can name that side's path in front of it.
  static AppError on_side(AppError error, std::string_view side);

  AppError(const AppError& other);
  AppError(AppError&& other) noexcept;
  AppError& operator=(const AppError& other);
  AppError& operator=(AppError&& other) noexcept;
  ~AppError();

  friend bool operator==(const AppError& a, const AppError& b);

 private:
  explicit AppError(Kind kind);
  // The details, made on first write.
  Details& details();

  Kind kind_;
  std::unique_ptr<Details> details_;
};

// "The {side} source "name"" or ""name"": how a source is named inside messages.
std::string source_subject(const std::string& path, std::optional<std::string_view> side);

// Plain lower-case words for one operating-system error: fixed words for the classes a user can
// act on, else the text (the system's description, up to " (os error") with its first letter
// lower-cased. The number decides; the text is never searched for one.
std::string os_error_words(int number, std::string_view text);
// A short lower-case reason for an I/O error, to follow "because" or a colon: the words for its
// operating-system error, or its class, or the system's own message.
std::string io_reason(const IoError& error);

}  // namespace quorvel::errors
