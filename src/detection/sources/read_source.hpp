#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/domain/source_payload.hpp"
#include "base/errors/app_error.hpp"
#include "base/file_io/file.hpp"
#include "detection/sources/encoding_request.hpp"

namespace quorvel::sources {

// Size limits of callers: the command line, and batch cases and new files read back.
inline constexpr std::uint64_t command_line_read_limit = 104'857'600;
inline constexpr std::uint64_t batch_read_limit = 20'971'520;
// The highest limit for loading text automatically; larger sources report at least this.
inline constexpr std::uint64_t highest_automatic_text_limit = 104'857'600;

// Reads one side: refuses devices, accepts /dev/null, standard input and pipes (through a private
// copy), recognises folders and folder snapshots, tells text from the kinds never read as text
// (databases, documents, archives, binary files, binary property lists), applies the size limit,
// decodes text and detects its format and language. Errors name no source; callers add the side
// with errors::AppError::for_source.
std::expected<domain::SourcePayload, errors::AppError> read_source_with_decoding(const std::filesystem::path& path,
                                                                               std::uint64_t maximum_size,
                                                                               const EncodingRequest& request);

// One side of a comparison for the command line: read within its limit and, on failure, named
// "The left source" or "The right source" with the path as given.
std::expected<domain::SourcePayload, errors::AppError> read_side(const std::filesystem::path& path,
                                                                 std::string_view side,
                                                                 const EncodingRequest& request);

// Refuses character and block devices other than /dev/null, /dev/stdin and descriptor paths.
std::expected<void, errors::AppError> refuse_device(const std::filesystem::path& path, mode_t mode);

// Opens a path for reading; a named pipe is read through its private copy (reused when recent).
std::expected<file_io::File, errors::AppError> open_to_read(const std::filesystem::path& path);

// Every byte of a path, opened as open_to_read does.
std::expected<std::string, errors::AppError> read_bytes(const std::filesystem::path& path);

// The path to read a source from: the private copy for a named pipe, the path itself otherwise.
std::expected<std::filesystem::path, errors::AppError> readable_path(const std::filesystem::path& path);

// The text of bytes and the display name of its encoding; none when the bytes are not text.
std::expected<std::optional<std::pair<std::string, std::string>>, errors::AppError> decode_text_bytes(
    std::string_view bytes);
// The same for bytes the caller gives up: UTF-8 text becomes the text without a copy.
std::expected<std::optional<std::pair<std::string, std::string>>, errors::AppError> decode_text_bytes_in_place(
    std::string&& bytes);

}  // namespace quorvel::sources
