#pragma once

#include <string_view>

namespace quorvel::comparison::folder_moves {

// The difference and entry types these steps read.
inline constexpr std::string_view removed_type = "removed";
inline constexpr std::string_view added_type = "added";
inline constexpr std::string_view kind_file = "file";
inline constexpr std::string_view kind_directory = "directory";

// The text before the last "/", or the empty text.
inline std::string_view parent_folder(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The text after the last "/", or the whole path.
inline std::string_view file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace quorvel::comparison::folder_moves
