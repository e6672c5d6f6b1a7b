#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/errors/io_error.hpp"

namespace quorvel::sources {

// Makes the bytes the content of the file at the path (a link is followed), created when it is
// missing. The bytes go to a temporary file beside it that is renamed into place with the
// replaced file's permissions (a new file's as the process creates files), so that a failed
// write or a signal leaves the old content or the new one, never a part. A file with several
// hard links, or in a folder where no file can be made, is written in place.
std::expected<void, errors::IoError> replace_file_content(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quorvel::sources
