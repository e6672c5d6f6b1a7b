#pragma once

#include <string_view>

#include "formats/domain/folder_entry.hpp"

namespace quorvel::comparison::folder_moves {

// The difference and entry types these steps read.
inline constexpr domain::FolderDifferenceType removed_type = domain::FolderDifferenceType::Removed;
inline constexpr domain::FolderDifferenceType added_type = domain::FolderDifferenceType::Added;
inline constexpr domain::EntryKind kind_file = domain::EntryKind::File;
inline constexpr domain::EntryKind kind_directory = domain::EntryKind::Directory;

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
