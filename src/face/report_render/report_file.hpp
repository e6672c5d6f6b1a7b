#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/errors/app_error.hpp"
#include "base/file_io/spill_buffer.hpp"

namespace quorvel::export_ {

// Writes a report's bytes to its path so that a failure or a signal leaves the old file or none,
// never part of one: a regular file or a new path (a link at the path followed first) through a
// temporary sibling renamed over it, a pipe, a device or a descriptor path in place. Failures are
// ExportFailed with the reason in plain words ("its folder does not exist").
std::expected<void, errors::AppError> write_report_file(const std::filesystem::path& path, std::string_view bytes);
// The same for bytes followed by a buffer's (a report whose end waited in a temporary file).
std::expected<void, errors::AppError> write_report_file(const std::filesystem::path& path, std::string_view bytes,
                                                        const file_io::SpillBuffer* tail);

}  // namespace quorvel::export_
