#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engines/folder/moves/difference_list.hpp"
#include "formats/domain/folder_entry.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder_moves {

enum class Side { left, right };

// The content digest of one side of one difference: a text (equal texts, equal contents), none
// when it cannot be had, or an error that ends the search.
using Digest = std::expected<std::optional<std::string>, errors::AppError>;
using DigestSource = std::function<Digest(std::size_t index, Side side)>;

// The removed files (left digests) and added files (right digests) a move search asks for, in
// the order it asks: files of a size that the other side also has. Added files are asked for
// only when some removed file has a digest.
struct DigestsWanted {
  std::vector<std::size_t> removed;
  std::vector<std::size_t> added;
};
DigestsWanted digests_wanted(const DifferenceList& differences);

// Pairs removed and added files of equal content as moves and renames: their descriptions name
// each other and `move_peer_path` holds the other's path. Written only once every pair is
// chosen, so an error from the source leaves every record as it was.
std::expected<void, errors::AppError> mark_moves(const DifferenceList& differences,
                                                 const DigestSource& digests);

// The digests an archive comparison recorded for its members: copies of each difference's
// `left_hash` and `right_hash`, taken now. Never fails.
DigestSource archive_digest_source(const std::vector<domain::FolderEntryDifference>& differences);

}  // namespace quorvel::comparison::folder_moves
