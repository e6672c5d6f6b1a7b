#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/archive/scan/entry_table.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::archive {

// One archive member as a folder comparison or a snapshot holds it; no permission bits.
struct ArchiveMember {
  std::string path;
  std::string kind;
  std::optional<std::uint64_t> size;
  std::optional<std::string> sha256;
  std::optional<std::string> target;
  bool encrypted = false;

  friend bool operator==(const ArchiveMember&, const ArchiveMember&) = default;
};

struct ListedMembers {
  std::vector<ArchiveMember> members;  // in path order
  std::vector<warnings::SourceWarning> warnings;
};

// The scan's table as member records, with its warnings unchanged.
std::expected<ListedMembers, errors::AppError> members(const std::filesystem::path& path,
                                                       std::optional<std::string_view> password, const CancelCheck& cancelled);

}  // namespace quorvel::comparison::archive
