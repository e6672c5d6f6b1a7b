#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/domain/line_difference.hpp"
#include "formats/domain/source_payload.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::sources {

// Most encoded bytes saved; also the limit of the read-back after saving.
inline constexpr std::uint64_t saving_cap = 67'108'864;
// The limit of the read-back of a new file.
inline constexpr std::uint64_t new_file_read_limit = 20'971'520;

// How saved text is laid out.
struct SaveFormat {
  bool is_explicit = false;                  // the encoding was chosen by the user
  std::optional<bool> byte_order_mark;       // write one, write none, or keep what the text has
  std::optional<domain::LineEnding> line_ending;  // lf, crlf or cr convert every break; none keeps them
};

// Replaces an existing file's content with the text, encoded in the named encoding (UTF-8 when
// none), without ever leaving a half-written file where the user's file was: the bytes go to a
// private temporary file beside the target that is renamed over it. A file with several hard links,
// or in a folder we may not write, is overwritten in place, with a copy of the new text kept until
// the write succeeded. The expected fingerprint, when given, must still be the file's; afterwards
// the file is read back as a source.
std::expected<domain::SourcePayload, errors::AppError> save_text(const std::filesystem::path& path, std::string_view text,
                                                                 std::optional<std::string_view> encoding_name,
                                                                 const SaveFormat& format,
                                                                 std::optional<std::string_view> expected_fingerprint,
                                                                 bool allow_read_only);

// The same for a caller that does not read the saved file back and, unless `sync`, leaves forcing
// the replaced file to the disk to the system (as a tool that rewrites thousands of files must);
// a file overwritten in place is always forced.
std::expected<void, errors::AppError> save_text_without_read_back(const std::filesystem::path& path,
                                                                  std::string_view text,
                                                                  std::optional<std::string_view> encoding_name,
                                                                  const SaveFormat& format,
                                                                  std::optional<std::string_view> expected_fingerprint,
                                                                  bool allow_read_only, bool sync);

// The bytes to write, and the encoding to read the file back with (none: detect it); refuses an
// unknown encoding name and characters the encoding cannot hold.
std::expected<std::pair<std::string, std::optional<encodings::TextEncoding>>, errors::AppError> encode_for_saving(
    std::string_view text, std::optional<std::string_view> encoding_name, const SaveFormat& format);

// Writes the bytes over the resolved file in place. `kept_copy` is a complete copy of the new
// content: removed when the write succeeds, named in the error when it fails.
std::expected<void, errors::AppError> overwrite_in_place(const std::filesystem::path& resolved, std::string_view bytes,
                                                         const std::optional<std::filesystem::path>& kept_copy);

// Copies every extended attribute of `from` to `to` (links not followed); never fails.
void copy_extended_attributes(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates a new, empty text file (and its missing folders) and reads it back as a source.
std::expected<domain::SourcePayload, errors::AppError> write_new_text(const std::filesystem::path& path,
                                                                      const SaveFormat& format);

// A path as text for a message.
std::string without_verbatim_prefix(std::string_view path_text);

}  // namespace quorvel::sources
