/*
 * Saves edited text over an existing file, or creates a new file, and can read the result back as
 * a source. The text is first laid out and encoded in memory, so an encoding failure touches
 * nothing on disk. It then goes to a temporary file beside the target, the target's fingerprint is
 * compared, and the temporary file is renamed into place. Files with several hard links, and files
 * in folders that refuse a temporary file, are overwritten in place while a second copy of the new
 * bytes exists. The fingerprint check must stay after the slow writing and before the target is
 * changed.
 */
#include "detection/sources/save_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"
#include "base/platform/file_system.hpp"
#include "detection/sources/fingerprint.hpp"
#include "detection/sources/read_source.hpp"
#include "detection/sources/removal_on_signal.hpp"
#include "detection/sources/uuid.hpp"
#include "base/value/group_digits.hpp"

namespace quorvel::sources {

namespace {

using errors::AppError;
using encodings::TextEncoding;

constexpr std::uint64_t bytes_in_megabyte = 1'048'576;
constexpr mode_t write_bits = 0222;
constexpr mode_t owner_write_bit = 0200;
constexpr mode_t private_file_mode = 0600;
constexpr mode_t new_file_mode = 0666;
constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

constexpr auto unknown_encoding_detail = "The source encoding {} is not supported for saving";
// Takes five values in this order: the count, the encoding, the listed characters, the ", and N
// more" tail or nothing, and "it" or "them".
constexpr auto unrepresentable_detail =
    "The text contains {} that cannot be represented in {}: {}{}. Choose another encoding, such as UTF-8, to save {}";
constexpr auto unrepresentable_item = "“{}” ({}) on line {}";
constexpr auto too_large_detail = "The edited file exceeds the configured {} MB size limit";
constexpr std::string_view not_a_file_detail = "The target is not an existing file";
constexpr std::string_view target_exists_detail = "The target already exists; use the normal save flow to overwrite it";
constexpr auto permissions_detail = "The file was saved, but its permissions could not be restored: {}";
constexpr auto unchanged_detail = "The file on disk is unchanged: {} ({})";
constexpr std::string_view not_replaced_words = "it could not be replaced";
constexpr auto replaced_twice_detail = "The file could not be replaced ({}, then {}); the edited text is kept in {}";
constexpr auto incomplete_kept_detail = "The file could not be written completely ({}); the edited text is kept in {}";
constexpr auto incomplete_detail = "The file could not be written completely: {}";

AppError save_failed(std::string detail) { return AppError::with_text(AppError::Kind::SaveFailed, std::move(detail)); }
AppError save_failed_io(const errors::IoError& error) { return save_failed(errors::io_reason(error)); }
AppError save_failed_io(int number) { return save_failed_io(errors::IoError::from_errno(number)); }

std::string path_for_message(const std::filesystem::path& path) {
  return without_verbatim_prefix(encodings::lossy_utf8(path.native()));
}

void remove_file_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

// Turns each CRLF, lone CR and lone LF into the one wanted mark, so mixed text comes out uniform:
// "a\r\nb\rc\n" with Crlf gives "a\r\nb\r\nc\r\n". An ending other than Crlf or Cr gives LF, so
// the caller has to filter out None when the text should stay as it is.
std::string converted_line_endings(std::string_view text, domain::LineEnding ending) {
  const std::string_view mark = ending == domain::LineEnding::Crlf ? "\r\n" : ending == domain::LineEnding::Cr ? "\r" : "\n";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Skips the LF of a CRLF pair, which would otherwise be counted as a second line end.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += mark;
    } else if (text[i] == '\n') {
      out += mark;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string unrepresentable_message(const encodings::Unrepresentable& report) {
  std::string listed;
  for (const auto& character : report.characters) {
    if (!listed.empty()) listed += ", ";
    listed += fmt::format(unrepresentable_item, character.character, character.code, character.line);
  }
  // The report may list fewer characters than it counted: with 10 listed out of 12 the tail reads
  // ", and 2 more". The comparison also keeps the unsigned subtraction from wrapping.
  const std::uint64_t shown = report.characters.size();
  const std::string more =
      shown < report.total ? fmt::format(", and {} more", value::group_digits(report.total - shown)) : std::string();
  const std::string count =
      value::group_digits(report.total) + (report.total == 1 ? " character" : " characters");
  return fmt::format(unrepresentable_detail, count, report.encoding, listed, more, report.total == 1 ? "it" : "them");
}

// The folder of a resolved path, for syncing it.
std::filesystem::path folder_of(const std::filesystem::path& resolved) {
  const std::filesystem::path parent = resolved.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// Writes the new content to a private temporary file beside the target: created 0600, given the
// target's mode before the first byte, forced to the disk unless the caller leaves that to the
// system, closed.
std::expected<void, errors::IoError> write_temporary(const std::filesystem::path& temporary, std::string_view bytes,
                                                     mode_t mode, bool sync = true) {
  auto file = file_io::File::open(temporary, O_WRONLY | O_CREAT | O_EXCL, private_file_mode);
  if (!file) return std::unexpected(file.error());
  // fchmod is not narrowed by the process's mask, as the mode given to open is. The owner's write
  // bit is added even for a read-only target, 0444 becoming 0644, so that the file stays writable
  // while attributes are copied to it; replace_by_rename sets the exact mode at the end.
  if (::fchmod(file->fd(), mode | owner_write_bit) != 0) return std::unexpected(errors::IoError::from_errno(errno));
  if (auto written = file->write_all(bytes); !written) return std::unexpected(written.error());
  if (sync) {
    if (auto failed = platform::full_sync(file->fd(), folder_of(temporary)))
      return std::unexpected(errors::IoError::from_errno(*failed));
  }
  return file->close();
}

// A private copy of the new content in the temporary folder, kept while the target is
// overwritten in place, so that a failed write never loses the edited text.
std::expected<std::filesystem::path, AppError> keep_copy_of_new_text(std::string_view bytes) {
  // The target's own folder has just refused a new file, so the copy goes to the temporary folder.
  // It is synced before the caller truncates the target, and a copy that could not be finished is
  // removed, so a returned path stands for a complete one.
  const std::filesystem::path folder = file_io::temporary_folder();
  const auto uuid = random_uuid();
  if (!uuid) return std::unexpected(save_failed("no random name could be made for a copy of the edited text"));
  const std::filesystem::path copy = folder / fmt::format(".quorvel-{}.tmp", *uuid);
  auto written = write_temporary(copy, bytes, private_file_mode);
  if (!written) {
    remove_file_quietly(copy);
    return std::unexpected(save_failed_io(written.error()));
  }
  return copy;
}

// Without an expected fingerprint the check passes and the file is not read. A file that can no
// longer be fingerprinted gives that error, not FileChangedOnDisk.
std::expected<void, AppError> check_fingerprint(const std::filesystem::path& resolved,
                                                std::optional<std::string_view> expected) {
  if (!expected) return {};
  auto now = fingerprint(resolved);
  if (!now) return std::unexpected(now.error());
  if (*now != *expected) return std::unexpected(AppError::with_text(AppError::Kind::FileChangedOnDisk));
  return {};
}

// An empty encoding leaves the choice to the reader. An error from here reaches the caller of
// save_text although the file has already been written.
std::expected<domain::SourcePayload, AppError> read_back(const std::filesystem::path& path, std::uint64_t limit,
                                                         std::optional<TextEncoding> encoding, bool is_explicit) {
  EncodingRequest request;
  request.encoding = std::move(encoding);
  request.is_explicit = is_explicit;
  return read_source_with_decoding(path, limit, request);
}

// Puts the temporary file in the target's place; on success the target's mode is restored.
std::expected<void, AppError> replace_by_rename(const std::filesystem::path& temporary,
                                                const std::filesystem::path& resolved, mode_t mode, bool sync) {
  if (::rename(temporary.c_str(), resolved.c_str()) != 0) {
    // Taken before lstat, which would overwrite errno.
    const errors::IoError first = errors::IoError::from_errno(errno);
    struct stat status {};
    const bool gone = ::lstat(resolved.c_str(), &status) != 0 && errors::io_class_of_errno(errno) == errors::IoClass::NotFound;
    // The target is still there, or its state is unknown, and the failed rename did not change it,
    // so the draft can go and the message says the file is unchanged.
    if (!gone) {
      remove_file_quietly(temporary);
      return std::unexpected(save_failed(fmt::format(unchanged_detail, not_replaced_words, errors::io_reason(first))));
    }
    // The target vanished in the meantime, so the temporary file may be the only text left. The
    // rename is tried once more, and if that fails too the file is kept and its path is put in the
    // message.
    if (::rename(temporary.c_str(), resolved.c_str()) != 0) {
      const errors::IoError second = errors::IoError::from_errno(errno);
      return std::unexpected(
          save_failed(fmt::format(replaced_twice_detail, errors::io_reason(first), errors::io_reason(second),
                                  path_for_message(temporary))));
    }
  }
  // Makes the rename itself durable; a failure here leaves a saved file.
  if (sync)
    if (auto folder = file_io::File::open(folder_of(resolved), O_RDONLY | O_DIRECTORY)) ::fsync(folder->fd());
  // Takes back the owner's write bit that write_temporary may have added. The new content is
  // already in place here, so the message tells the user that the file was saved.
  if (::chmod(resolved.c_str(), mode) != 0)
    return std::unexpected(save_failed(fmt::format(permissions_detail, errors::io_reason(errors::IoError::from_errno(errno)))));
  return {};
}

}  // namespace

std::string without_verbatim_prefix(std::string_view path_text) { return std::string(path_text); }

// Returns the bytes to write and the encoding for reading them back. With no name given, a
// default-constructed TextEncoding is used. Both members of the format are optional, and an unset
// one leaves that side of the text as it is.
std::expected<std::pair<std::string, std::optional<TextEncoding>>, AppError> encode_for_saving(
    std::string_view text, std::optional<std::string_view> encoding_name, const SaveFormat& format) {
  TextEncoding encoding;
  if (encoding_name) {
    auto named = TextEncoding::from_name(*encoding_name);
    if (!named) return std::unexpected(save_failed(fmt::format(unknown_encoding_detail, *encoding_name)));
    encoding = *named;
  }
  // The text is copied only when its layout changes: texts of tens of megabytes are saved.
  std::string changed;
  // A view of either the caller's text or the local copy in changed. Whatever reassigns changed
  // must also point this view at it again, or it would dangle.
  std::string_view laid_out = text;
  if (format.line_ending && *format.line_ending != domain::LineEnding::None) {
    changed = converted_line_endings(text, *format.line_ending);
    laid_out = changed;
  }
  if (format.byte_order_mark) {
    // For UTF-16 and UTF-32 the mark is a setting of the encoding, so the form is edited and the
    // encoding rebuilt from it below. A mark already at the start of the text is cut when none is
    // wanted, since it would otherwise be encoded as a character.
    TextEncoding::Form form = encoding.form();
    const bool has_mark = laid_out.starts_with(utf8_mark);
    if (auto* utf16 = std::get_if<TextEncoding::Utf16>(&form)) {
      utf16->with_bom = *format.byte_order_mark;
      if (!*format.byte_order_mark && has_mark) laid_out.remove_prefix(utf8_mark.size());
    } else if (auto* utf32 = std::get_if<TextEncoding::Utf32>(&form)) {
      utf32->with_bom = *format.byte_order_mark;
      if (!*format.byte_order_mark && has_mark) laid_out.remove_prefix(utf8_mark.size());
    } else if (*format.byte_order_mark && encoding.whatwg() == encodings::WhatwgEncoding::Utf8) {
      if (!has_mark) {
        // The view may already point into changed after a line-ending conversion. The joined
        // string is therefore built in full before it is assigned.
        changed = std::string(utf8_mark) + std::string(laid_out);
        laid_out = changed;
      }
    } else if (has_mark) {
      // Reached when no mark is wanted, and also when one is wanted but the encoding is not a
      // Unicode one: the leading mark is dropped there too.
      laid_out.remove_prefix(utf8_mark.size());
    }
    encoding = TextEncoding(form);
  }
  auto bytes = encoding.encode(laid_out);
  if (!bytes) return std::unexpected(save_failed(unrepresentable_message(bytes.error())));
  std::optional<TextEncoding> read_back_encoding;
  // The encoding is pinned for reading back only when the caller named it or the format calls it
  // explicit; otherwise it is left empty and the file is detected afresh.
  if (encoding_name || format.is_explicit) read_back_encoding = encoding;
  return std::pair{std::move(*bytes), std::move(read_back_encoding)};
}

// Writes through the existing file, so its hard links and permissions stay. It takes charge of the
// kept copy: removed when the target could not be opened and so is untouched, removed after a full
// write, and left on disk and named in the message when the write broke off midway.
std::expected<void, AppError> overwrite_in_place(const std::filesystem::path& resolved, std::string_view bytes,
                                                 const std::optional<std::filesystem::path>& kept_copy) {
  // Neither created nor truncated by the open: a failure here leaves the old content whole, and
  // truncation gets its own error handling below.
  auto file = file_io::File::open(resolved, O_WRONLY);
  if (!file) {
    if (kept_copy) remove_file_quietly(*kept_copy);
    return std::unexpected(save_failed_io(file.error()));
  }
  auto written = [&]() -> std::expected<void, errors::IoError> {
    int truncated;
    do {
      truncated = ::ftruncate(file->fd(), 0);
    } while (truncated != 0 && errno == EINTR);
    if (truncated != 0) return std::unexpected(errors::IoError::from_errno(errno));
    if (auto all = file->write_all(bytes); !all) return all;
    if (auto failed = platform::full_sync(file->fd(), folder_of(resolved)))
      return std::unexpected(errors::IoError::from_errno(*failed));
    return {};
  }();
  if (!written) {
    if (kept_copy)
      return std::unexpected(
          save_failed(fmt::format(incomplete_kept_detail, errors::io_reason(written.error()), path_for_message(*kept_copy))));
    return std::unexpected(save_failed(fmt::format(incomplete_detail, errors::io_reason(written.error()))));
  }
  if (kept_copy) remove_file_quietly(*kept_copy);
  return {};
}

// A rename puts a new file in the target's place, which would lose the old one's attributes, so
// they are copied onto the draft first. This is best effort: an attribute that cannot be read is
// skipped, one that cannot be set is ignored, and the save goes on.
void copy_extended_attributes(const std::filesystem::path& from, const std::filesystem::path& to) {
  const auto names = platform::extended_attribute_names(from);
  if (!names) return;
  for (const std::string& name : *names) {
    if (auto value = platform::extended_attribute(from, name)) platform::set_extended_attribute(to, name, *value);
  }
}

namespace {

// Saves the text and returns the encoding to read it back with (none: detect it).
std::expected<std::optional<TextEncoding>, AppError> save_encoded(const std::filesystem::path& path, std::string_view text,
                                                                  std::optional<std::string_view> encoding_name,
                                                                  const SaveFormat& format,
                                                                  std::optional<std::string_view> expected_fingerprint,
                                                                  bool allow_read_only, bool sync) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::unexpected(save_failed(std::string(not_a_file_detail)));
  std::error_code resolve_error;
  // Everything below works on the resolved path: the temporary file must lie in the real file's
  // folder for the rename, and renaming onto a symbolic link would replace the link.
  const std::filesystem::path resolved = std::filesystem::canonical(path, resolve_error);
  if (resolve_error) return std::unexpected(save_failed_io(resolve_error.value()));

  auto encoded = encode_for_saving(text, encoding_name, format);
  if (!encoded) return std::unexpected(encoded.error());
  const std::string& bytes = encoded->first;
  // Measured after encoding, since that is the size on disk; a result of exactly the cap still
  // passes.
  if (bytes.size() > saving_cap) return std::unexpected(save_failed(fmt::format(too_large_detail, saving_cap / bytes_in_megabyte)));

  // The status is taken again for the resolved path, and its mode and link count steer the rest of
  // the save.
  if (::stat(resolved.c_str(), &status) != 0) return std::unexpected(save_failed_io(errno));
  const mode_t mode = status.st_mode & 07777;
  // One write bit for the owner, group or others is enough: 0444 & 0222 is 0 and counts as
  // read-only, while 0644 & 0222 is 0200 and does not. This looks at the mode alone, not at
  // whether this process may write.
  const bool writable = (mode & write_bits) != 0;
  if (!writable && !allow_read_only) return std::unexpected(AppError::with_text(AppError::Kind::ReadOnlyFile));

  const auto uuid = random_uuid();
  if (!uuid) return std::unexpected(save_failed("no random name could be made for the temporary file"));
  const std::filesystem::path temporary = folder_of(resolved) / fmt::format(".quorvel-{}.tmp", *uuid);
  // A signal takes the temporary file away while it is only a draft; once it is the one full copy
  // of the new text (the in-place writes below), it stays.
  std::optional<RemovalOnSignal> draft(std::in_place, temporary);

  if (auto written = write_temporary(temporary, bytes, mode, sync); !written) {
    remove_file_quietly(temporary);
    // Only a refused permission leads to the in-place route; a full disk, for instance, would
    // break that write too, after the old content was truncated. A read-only target is excluded
    // because this route opens the file itself for writing.
    if (!writable || written.error().io_class != errors::IoClass::PermissionDenied)
      return std::unexpected(save_failed_io(written.error()));
    // The folder cannot take a temporary file: write in place, keeping the new text elsewhere.
    if (auto checked = check_fingerprint(resolved, expected_fingerprint); !checked) return std::unexpected(checked.error());
    auto kept = keep_copy_of_new_text(bytes);
    if (!kept) return std::unexpected(kept.error());
    if (auto overwritten = overwrite_in_place(resolved, bytes, *kept); !overwritten)
      return std::unexpected(overwritten.error());
    return std::move(encoded->second);
  }
  copy_extended_attributes(resolved, temporary);
  // Checked again at the last moment before the target changes, after the encoding and writing
  // that may have taken a while. The target has not been touched yet, so dropping the draft undoes
  // the save.
  if (auto checked = check_fingerprint(resolved, expected_fingerprint); !checked) {
    remove_file_quietly(temporary);
    return std::unexpected(checked.error());
  }
  // A read-only file goes by rename even with several links, since a rename needs rights on the
  // folder and not on the file. Its other names then keep the old content.
  if (status.st_nlink >= 2 && writable) {
    // Every hard link must see the new content, so the file itself is written.
    draft.reset();
    // The finished temporary file serves as the kept copy, so overwrite_in_place decides whether
    // it is removed or named in the message.
    if (auto overwritten = overwrite_in_place(resolved, bytes, temporary); !overwritten)
      return std::unexpected(overwritten.error());
  } else if (auto replaced = replace_by_rename(temporary, resolved, mode, sync); !replaced) {
    return std::unexpected(replaced.error());
  }
  return std::move(encoded->second);
}

}  // namespace

// The result is decoded from the file as it now is on disk, not from the text passed in, so the
// caller gets what a later open would give.
std::expected<domain::SourcePayload, AppError> save_text(const std::filesystem::path& path, std::string_view text,
                                                         std::optional<std::string_view> encoding_name,
                                                         const SaveFormat& format,
                                                         std::optional<std::string_view> expected_fingerprint,
                                                         bool allow_read_only) {
  auto saved = save_encoded(path, text, encoding_name, format, expected_fingerprint, allow_read_only, true);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return read_back(path, saving_cap, std::move(*saved), format.is_explicit);
}

// With sync off, the temporary file and the folder are not forced to the disk, so a power loss
// soon after may undo or damage the save. The in-place route syncs its target regardless.
std::expected<void, AppError> save_text_without_read_back(const std::filesystem::path& path, std::string_view text,
                                                          std::optional<std::string_view> encoding_name,
                                                          const SaveFormat& format,
                                                          std::optional<std::string_view> expected_fingerprint,
                                                          bool allow_read_only, bool sync) {
  auto saved = save_encoded(path, text, encoding_name, format, expected_fingerprint, allow_read_only, sync);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return {};
}

// Creates a file that holds the encoding of an empty text: no bytes, or just a byte order mark
// when the format asks for one. Encoding comes before the folders are made, so a failure there
// leaves nothing behind.
std::expected<domain::SourcePayload, AppError> write_new_text(const std::filesystem::path& path, const SaveFormat& format) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return std::unexpected(save_failed(std::string(target_exists_detail)));
  auto encoded = encode_for_saving("", std::nullopt, format);
  if (!encoded) return std::unexpected(encoded.error());
  if (const std::filesystem::path parent = path.parent_path(); !parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return std::unexpected(save_failed_io(error.value()));
  }
  // O_EXCL settles the race that the stat above cannot: a file made in between gives EEXIST and is
  // not overwritten. It also refuses a symbolic link whose target is missing, which stat reports
  // as absent.
  auto file = file_io::File::open(path, O_WRONLY | O_CREAT | O_EXCL, new_file_mode);
  if (!file) {
    if (file.error().os_number == EEXIST) return std::unexpected(save_failed(std::string(target_exists_detail)));
    return std::unexpected(save_failed_io(file.error()));
  }
  if (auto written = file->write_all(encoded->first); !written) return std::unexpected(save_failed_io(written.error()));
  if (auto closed = file->close(); !closed) return std::unexpected(save_failed_io(closed.error()));
  return read_back(path, new_file_read_limit, encoded->second, format.is_explicit);
}

}  // namespace quorvel::sources
