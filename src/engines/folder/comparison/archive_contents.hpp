#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engines/archive/entries.hpp"
#include "engines/archive/scan/members.hpp"
#include "engines/folder/archives.hpp"
#include "engines/folder/entry.hpp"
#include "engines/folder/folder_compare_options.hpp"
#include "formats/domain/folder_entry.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

// "{d} of {e} archive entries differ" with the clauses for members the filters left out and for
// a listing cut short.
std::string differing_description(std::uint64_t differing, std::uint64_t entries, std::uint64_t listed,
                                  std::uint64_t left_out);
// "; the folder's filters leave out {} more entries", or nothing.
std::string left_out_clause(std::uint64_t left_out);

// The member differences of one compared archive pair that the folder comparison lists.
struct ArchiveListing {
  std::vector<domain::FolderEntryDifference> listed_entries;
  // Member paths the folder's filters left out of the archive comparison.
  std::uint64_t left_out_count = 0;
};

namespace archives {

// Why one side of an archive pair gives no members: what the archive contents record says, and
// the pair's description.
struct UnavailableMembers {
  std::string message;
  std::string description;
};
using SideMembers = std::variant<archive::ListedMembers, UnavailableMembers>;

// The members of one side of an archive pair that a snapshot side takes part in: a live archive
// listed under the folder's filters, or what the snapshot recorded of it (with the folders its
// members imply), or why there are none. Fails only when the comparison is canceled.
std::expected<SideMembers, errors::AppError> side_members(const Entry& entry, const archive::MemberFilter& filter,
                                                          const std::function<bool()>& cancelled);

}  // namespace archives

// Two archives whose bytes may differ, compared by their members under the folder's filters:
// the verdict about their contents, the archive contents record and, when compared, the listing
// of their member differences. Fails only when the comparison is canceled.
std::expected<std::optional<ArchiveListing>, errors::AppError> compare_contents(domain::FolderEntryDifference& difference,
                                                                                const Entry& left, const Entry& right,
                                                                                const archives::EntryFilter& filter,
                                                                                const std::function<bool()>& cancelled);

}  // namespace quorvel::comparison::folder
