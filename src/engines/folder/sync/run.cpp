#include "engines/folder/sync/run.hpp"

namespace quorvel::comparison::folder {

namespace {

constexpr const char* NOT_YET = "--sync is not available in this build yet";

}  // namespace

// SEAM, the synchronization run: planning, the journal, applying and rollback land here. Until
// then every checked request stops before anything is written.
std::expected<std::pair<domain::FolderSyncResult, std::optional<domain::FolderOperationJournal>>, errors::AppError>
run_mutation(MutationRequest) {
  return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::FolderOperationFailed, NOT_YET));
}

}  // namespace quorvel::comparison::folder
