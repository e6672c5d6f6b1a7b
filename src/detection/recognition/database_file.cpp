/*
 * Recognises an SQLite database by comparing a file's first bytes with the fixed header.
 */
#include "detection/recognition/database_file.hpp"

#include <string_view>

#include "base/file_io/file.hpp"

namespace quorvel::detection {

namespace {
// The explicit length keeps the zero byte, which a view made from the bare literal would drop.
constexpr std::string_view sqlite_header{"SQLite format 3\0", 16};
}  // namespace

bool is_database_file(const std::filesystem::path& path) {
  const auto head = file_io::leading_bytes(path, sqlite_header.size());
  return head && *head == sqlite_header;
}

}  // namespace quorvel::detection
