#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::errors {

// The bytes as UTF-8 text, each maximal invalid sequence replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as text for messages, invalid UTF-8 replaced.
std::string lossy_path(const std::filesystem::path& path);

// The text as a double-quoted literal: quotes, backslashes and control characters escaped.
std::string quoted_literal(std::string_view text);

}  // namespace quorvel::errors
