#include "comparison/folder/engine/move_annotations.hpp"

namespace quorvel::comparison::folder {

std::expected<void, errors::AppError> annotate_moves_and_similarity(std::vector<domain::FolderEntryDifference>&,
                                                                    const std::vector<std::string>&,
                                                                    const std::map<std::string, Entry>&,
                                                                    const std::map<std::string, Entry>&,
                                                                    const CancelCheck&) {
  // SEAM, move and similar-file detection: added and removed entries are paired here once it lands.
  return {};
}

}  // namespace quorvel::comparison::folder
