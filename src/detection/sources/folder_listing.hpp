#pragma once

#include <cstdint>
#include <optional>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors/io_error.hpp"

namespace quorvel::sources {

// One name of a listed folder, typed as the directory entry says (or, when it does not, as the
// name's own status says, links not followed).
struct ListedName {
  enum class Type : std::uint8_t { Folder, Link, File, Other, Unknown };
  std::string name;
  Type type = Type::Unknown;
  // Set when the type had to be asked for and could not be.
  std::optional<errors::IoError> failure;
};

// The names of one folder in the order the system lists them, "." and ".." left out; an error
// when the folder cannot be opened or read.
std::expected<std::vector<ListedName>, errors::IoError> list_folder(const std::filesystem::path& folder);

}  // namespace quorvel::sources
