#pragma once

#include <expected>

#include "formats/data/data_format.hpp"
#include "formats/data/data_input.hpp"
#include "formats/data/parsed.hpp"
#include "formats/domain/structured_comparison_result.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::data {

// The one entry of every data comparison. Two JSON texts take the JSON comparison and two YAML
// texts the YAML one, which keep their formats' own notes; every other pair is read through the
// document front and compared by data on a worker thread "quorvel-structured" (256 MiB stack).
std::expected<domain::StructuredComparisonResult, errors::AppError> compare_inputs(
    DataInput left, DataInput right, FormatPair formats, const domain::StructuredCompareOptions& options);

// The same on the calling thread: both sides read at once (the left error wins), then compared.
std::expected<domain::StructuredComparisonResult, errors::AppError> compare_documents(
    DataInput left, DataInput right, FormatPair formats, const domain::StructuredCompareOptions& options);

// Two sides already read, compared: type changes the formats' kinds show, reading warnings as
// records, the readers' notes, and a note when the formats differ.
std::expected<domain::StructuredComparisonResult, errors::AppError> compare_readings(
    Reading left, Reading right, FormatPair formats, const domain::StructuredCompareOptions& options);

}  // namespace quorvel::comparison::data
