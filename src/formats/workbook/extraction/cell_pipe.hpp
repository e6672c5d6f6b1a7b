#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "formats/workbook/workbook.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::document::workbook_text {

// Cells handed in order from the thread that reads them to a thread that takes them, in batches,
// so that reading a sheet's XML and writing its text go on at once. A sheet of fewer cells than a
// batch is taken on the reading thread and starts no thread; so is every cell when no thread can
// start.
class CellPipe {
 public:
  // Takes one cell; false stops the taking, and every cell pushed after it is dropped.
  using Take = std::function<bool(workbook::Cell&&)>;
  static constexpr std::size_t BATCH = 4'096;

  explicit CellPipe(Take take);
  CellPipe(const CellPipe&) = delete;
  CellPipe& operator=(const CellPipe&) = delete;
  // Closes the pipe and waits for the taking thread.
  ~CellPipe();

  // False once the taking has stopped.
  bool push(workbook::Cell&& cell);
  // Every cell pushed is taken (or dropped after a stop) before this returns; then whether the
  // taking went through to the end, or the taking thread's error when it threw.
  std::expected<bool, errors::AppError> close();

  struct State;

 private:
  bool hand_over();
  bool take_in_place();

  Take take_;
  std::vector<workbook::Cell> batch_;
  bool in_place_ = false;  // no thread could start
  bool stopped_ = false;   // seen stopped on this side
  std::unique_ptr<State> state_;
};

}  // namespace quorvel::comparison::document::workbook_text
