#pragma once

#include <expected>
#include <filesystem>

#include "formats/csv/csv_compare_options.hpp"
#include "dispatch/runner/execution.hpp"
#include "formats/domain/text_options.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

// The CSV settings of a request: its key columns, number tolerance (none when it does not
// read), case and whitespace switches; everything else as the defaults have it.
csv::CsvCompareOptions csv_options(const domain::TextCompareOptions& options, const std::filesystem::path& left_path);

// Two delimited texts compared by rows and cells, every differing row listed; renamed columns
// come first, and a comparison without differing rows lists its added and removed columns.
std::expected<ComparisonExecution, errors::AppError> run_csv(const RunRequest& request);

}  // namespace quorvel::comparison::runner
