#pragma once

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "engines/folder/comparison/content_reading.hpp"
#include "engines/folder/entry.hpp"
#include "engines/folder/moves/difference_list.hpp"
#include "formats/domain/folder_entry.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

// Removed and added files of equal digests become moves and renames; a digest that fails counts
// only when the comparison is being cancelled.
std::expected<void, errors::AppError> annotate_moves(const folder_moves::DifferenceList& differences,
                                                     const std::vector<std::string>& pair_keys,
                                                     const EntryMap& left,
                                                     const EntryMap& right,
                                                     const CancelCheck& cancelled);

// Removed and added text files that did not move and share most lines get a similar peer.
std::expected<void, errors::AppError> annotate_similar_files(const folder_moves::DifferenceList& differences,
                                                             const std::vector<std::string>& pair_keys,
                                                             const EntryMap& left,
                                                             const EntryMap& right,
                                                             const CancelCheck& cancelled);

// Marks moves and renames, then similar files, then moved folders in the differences (difference
// i belongs to pair key i). Fails only when cancelled.
std::expected<void, errors::AppError> annotate_moves_and_similarity(const folder_moves::DifferenceList& differences,
                                                                    const std::vector<std::string>& pair_keys,
                                                                    const EntryMap& left,
                                                                    const EntryMap& right,
                                                                    const CancelCheck& cancelled);

}  // namespace quorvel::comparison::folder
