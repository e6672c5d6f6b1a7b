#pragma once

#include <atomic>
#include <expected>

#include "engines/sqlite/open_database.hpp"
#include "engines/sqlite/output.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::sqlite {

// The driver: settings, every table with its indexes and triggers, every view, then the objects
// of no table, within the limits. Fails with "Comparison canceled" when the flag is raised.
std::expected<DatabaseComparisonResult, errors::AppError> compare_open(const OpenDatabase& left,
                                                                       const OpenDatabase& right, Limits limits,
                                                                       const std::atomic<bool>& cancel);

// Runs the driver on a worker thread named "sqlite-comparison" that owns both databases, and
// returns its answer once the worker has released them (closed the connections and removed any
// private copy), so that nothing is left behind when the caller exits.
std::expected<DatabaseComparisonResult, errors::AppError> compare_cancellable(OpenDatabase left, OpenDatabase right,
                                                                            Limits limits = {});

}  // namespace quorvel::comparison::sqlite
