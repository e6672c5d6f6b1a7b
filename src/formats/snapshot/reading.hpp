#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "formats/snapshot/records.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder::snapshot {

// The name messages give a snapshot file: its last component when that is a plain name, else the
// whole path; bytes that are not UTF-8 replaced.
std::string display_name(const std::filesystem::path& path);

// Reads, recognises, parses and validates one snapshot file. Opening, inspecting or reading it
// fails with an I/O error that names no file (callers name the side or the source); every other
// refusal is a finished sentence that begins with the display name.
std::expected<FolderSnapshotFile, errors::AppError> read(const std::filesystem::path& path);

// The summary of a snapshot file read as `read` reads it, with the same errors. The file read is
// kept for the next `read` of the same path while the file stays as it was, which takes it out.
std::expected<domain::FolderSnapshotSummary, errors::AppError> read_summary(const std::filesystem::path& path);

// The same steps on bytes already read, `name` standing for the file in messages.
std::expected<FolderSnapshotFile, errors::AppError> read_bytes(std::string_view bytes, std::string_view name);

// The checks a parsed file must pass, in order; the first failure's message, or none.
std::optional<std::string> validate(const FolderSnapshotFile& file);

// A non-empty path of at most 4,096 bytes without NUL, not starting with "/" or "\" nor with ":"
// as its second byte, whose at most 256 components ("/" and "\" both separate) are none of "",
// "." and "..".
bool safe_relative_path(std::string_view path);

// The instant of an RFC 3339 date-time as decimal nanoseconds since 1970-01-01T00:00:00Z (the form
// in which the folder scan keeps times); none for another text, or an instant before 1970 or past
// 2262-04-11T23:47:16.854775807Z.
std::optional<std::string> entry_time(std::string_view text);

}  // namespace quorvel::comparison::folder::snapshot
