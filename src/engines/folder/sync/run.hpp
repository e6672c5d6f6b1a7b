#pragma once

#include <expected>
#include <optional>
#include <utility>

#include "engines/folder/sync/request_records.hpp"
#include "formats/domain/sync_records.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

// Carries out one checked request: plans, journals, applies and, on failure, rolls back. Returns
// the result with the journal record as last written (none for an empty plan).
std::expected<std::pair<domain::FolderSyncResult, std::optional<domain::FolderOperationJournal>>, errors::AppError>
run_mutation(MutationRequest request);

}  // namespace quorvel::comparison::folder
