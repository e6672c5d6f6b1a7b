/*
 * Turns the table that a scan returns into a flat list of member records, keeping the table's
 * order, and passes the warnings along; a failed scan's error is handed on as it is.
 */
#include "engines/archive/scan/members.hpp"

#include "engines/archive/scan/scan.hpp"

namespace quorvel::comparison::archive {

std::expected<ListedMembers, errors::AppError> members(const std::filesystem::path& path,
                                                       std::optional<std::string_view> password, const CancelCheck& cancelled) {
  auto scanned = scan(path, password, cancelled);
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  ListedMembers listed;
  listed.members.reserve(scanned->entries.size());
  // The scan result is local, so its values are moved out.
  for (auto& [member_path, entry] : scanned->entries)
    listed.members.push_back(ArchiveMember{member_path, std::move(entry.kind), entry.size, std::move(entry.sha256),
                                           std::move(entry.target), entry.encrypted});
  listed.warnings = std::move(scanned->warnings);
  return listed;
}

}  // namespace quorvel::comparison::archive
