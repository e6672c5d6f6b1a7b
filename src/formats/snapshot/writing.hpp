#pragma once

#include <expected>
#include <string>

#include "formats/snapshot/records.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder::snapshot {

// The file's compact JSON: keys in their fixed order, optional entry and member keys left out
// when they hold nothing, no space and no final line break. A text that is not UTF-8 cannot be
// written (StoredDataInvalid).
std::expected<std::string, errors::AppError> compact_json(const FolderSnapshotFile& file);

}  // namespace quorvel::comparison::folder::snapshot
