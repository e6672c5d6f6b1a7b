#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/workbook/iwa/objects.hpp"

// The tables of a Numbers document, read from its object archive: the document-extraction
// component's answer, rows decoded only when asked for.
namespace quorvel::comparison::document {

// The reader's limits; each breach fails the reading with its own words.
struct NumbersLimits {
  std::uint64_t file_bytes = 524'288'000;
  std::uint64_t entry_ratio = 100;
  std::uint64_t entries = 10'000;
  std::uint64_t cell_text_bytes = 1'048'576;
  std::uint64_t content_bytes = 104'857'600;
  std::uint64_t steps = 50'000'000;  // archive fields and table cells visited
  std::uint64_t table_cells = 5'000'000;
};

// One row: its 0-based number and its cells in column order ("" for an empty one). Returning
// false stops the rows.
using NumbersRowSink = std::function<bool(std::uint64_t row, std::span<const std::string> cells)>;

// One extracted document: its text, where a "# " line names each table in order, and its tables'
// rows, handed out in row order on request; a failure is a sentence fragment.
struct NumbersDocumentAnswer {
  std::string text;
  std::size_t table_count = 0;
  std::function<std::expected<void, std::string>(std::size_t table, const NumbersRowSink& sink)> rows;
};

// What one extraction call answers: a failure, failed inputs, or documents.
struct NumbersAnswer {
  std::optional<std::string> failure;
  std::vector<std::string> failed_inputs;
  std::vector<NumbersDocumentAnswer> documents;
};

// The document's layout and its tables, read on one walk of its archive. The bytes must outlive
// the answer; `layout` receives the sheet layout of the same walk (none when it gives none).
NumbersAnswer extract_numbers_tables(std::string_view bytes, std::optional<NumbersLayout>* layout = nullptr,
                                     const NumbersLimits& limits = {});

// A decimal128 cell value (16 bytes, little-endian) read exactly, then rounded to a double.
double decimal128_value(std::string_view bytes);

// Seconds from 2001-01-01 UTC as "YYYY-MM-DDTHH:MM:SSZ".
std::string numbers_date_text(double seconds);

}  // namespace quorvel::comparison::document
