#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "base/errors/app_error.hpp"

namespace quorvel::merge_tool {

// A path as text for messages: its bytes read as UTF-8, each invalid sequence replaced.
std::string display_path(const std::filesystem::path& path);

// One merge input read whole and decoded in its detected encoding: the text and the encoding's
// name. /dev/null is an empty text in UTF-8. A file that cannot be read is a SourceIo error
// naming it; one that is not text is refused with a message.
std::expected<std::pair<std::string, std::string>, errors::AppError> read_text(const std::filesystem::path& path);

}  // namespace quorvel::merge_tool
