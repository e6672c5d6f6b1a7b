#pragma once

#include <cstddef>
#include <vector>

#include "engines/folder/moves/difference_list.hpp"
#include "formats/domain/folder_entry.hpp"

namespace quorvel::comparison::folder_moves {

// Finds removed folders whose files all moved, unchanged, into one added folder with as many
// entries, and names both folders as moved or renamed (`moved_folder_peer` on both; the
// outermost of an exactly kept move also get `move_peer_path`). Never fails.
void annotate_moved_folders(const DifferenceList& differences);

// The move or rename texts of a removed folder and the added folder it became.
void name_moved_folder(const DifferenceList& differences, std::size_t removed,
                       std::size_t added);

}  // namespace quorvel::comparison::folder_moves
