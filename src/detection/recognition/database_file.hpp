#pragma once

#include <filesystem>

namespace quorvel::detection {

// Whether the file begins with the 16-byte SQLite header ("SQLite format 3" and a zero byte).
// A file that cannot be opened or read, or is shorter, is no database; it never fails.
bool is_database_file(const std::filesystem::path& path);

}  // namespace quorvel::detection
