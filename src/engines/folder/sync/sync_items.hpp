#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engines/folder/sync/expectations.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

// One thing a synchronization does: take `source` (relative to the source root) to `destination`
// (relative to the destination root). `source_exists`: yes copies, no deletes the destination
// entry, none leaves it to the plan to look.
struct SyncItem {
  std::string source;
  std::string destination;
  std::optional<bool> source_exists;

  // Paths equal part by part ("a//b/" is "a/b").
  friend bool operator==(const SyncItem& a, const SyncItem& b);
};

// The items with checked paths, ordered by the destination's depth, the destination and the
// source, repeats removed, and every item dropped whose source or destination lies at or below a
// path an earlier item took. The first unsafe path refuses the whole list.
std::expected<std::vector<SyncItem>, errors::AppError> normalized_sync_items(const std::vector<WalkItem>& items);

}  // namespace quorvel::comparison::folder
