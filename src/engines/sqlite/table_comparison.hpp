#pragma once

#include <atomic>
#include <expected>

#include "engines/sqlite/open_database.hpp"
#include "engines/sqlite/output.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::sqlite {

// Compares one table (present on at least one side): its schema, then its rows in key order.
std::expected<DatabaseTable, errors::AppError> compare_table(const OpenDatabase& left, const OpenDatabase& right,
                                                             const Table* left_table, const Table* right_table,
                                                             Output& output, const std::atomic<bool>& cancel);

}  // namespace quorvel::comparison::sqlite
