#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "base/errors/app_error.hpp"

namespace quorvel::comparison::binary {

// The lowercase hexadecimal SHA-256 digests of two files, each read once up to the size it had
// when opened, as `bytes::file_sha256` gives them. Files of one size are read side by side and
// their bytes compared: while they are equal only the left is hashed, and where they part the
// right takes over the left's state and is hashed on a thread of its own. Files of different
// sizes are hashed at once, each on its own thread.
std::expected<std::pair<std::string, std::string>, errors::AppError> pair_sha256(const std::filesystem::path& left,
                                                                                 const std::filesystem::path& right);

}  // namespace quorvel::comparison::binary
