/*
 * Answers each bulk read with Unsupported, without looking at the folder.
 */
#include "base/platform/directory_in_bulk.hpp"

namespace quorvel::platform {

std::expected<std::vector<BulkEntry>, BulkReadFailure> read_directory_in_bulk(const std::filesystem::path&) {
  return std::unexpected(BulkReadFailure::Unsupported);
}

}  // namespace quorvel::platform
