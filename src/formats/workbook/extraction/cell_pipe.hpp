#pragma once

#include <cstddef>
#include <expected>
#include <functional>

#include "formats/workbook/workbook.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::document::workbook_text {

// A sheet's cells read on a thread of their own and taken in order, in batches, on the calling
// thread, so that reading the XML and writing the sheet text go on at once. The text grows on the
// calling thread, where its memory is handed back as it would be without the reading thread.
namespace cell_pipe {

// Takes one cell; false stops the taking, and the reading is then told to stop.
using Take = std::function<bool(workbook::Cell&&)>;
// Reads the cells into the sink it is given, as `Workbook::read_cells` does.
using Read = std::function<std::expected<void, workbook::Failure>(const workbook::CellSink&)>;

inline constexpr std::size_t BATCH = 4'096;

struct Outcome {
  std::expected<void, workbook::Failure> read;  // what the reading gave
  bool taken_all = true;                        // false once the taking stopped
};

// Reads and takes every cell; read in place when no thread can start. The error is what the
// reading thread threw.
std::expected<Outcome, errors::AppError> read_and_take(const Read& read, const Take& take);

}  // namespace cell_pipe

}  // namespace quorvel::comparison::document::workbook_text
