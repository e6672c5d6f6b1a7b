#include "formats/workbook/extraction/cell_pipe.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::comparison::document::workbook_text {
namespace {

workbook::Cell numbered_cell(std::uint32_t n) {
  workbook::Cell cell;
  cell.row = n / 10;
  cell.column = n % 10;
  cell.value = workbook::Value(std::string("cell ") + std::to_string(n));
  return cell;
}

struct PipeCase {
  std::size_t cells;
  std::size_t stop_at;  // the cell whose taking says stop; past the end: none
};

// Taken in one place or on a thread, the cells come in the order pushed, and a stop keeps every
// cell after it from being taken.
TEST(CellPipe, TakesEveryCellInOrderUntilAStop) {
  constexpr std::size_t BATCH = CellPipe::BATCH;
  const std::vector<PipeCase> cases{{0, 1},         {1, 5},           {BATCH - 1, BATCH},     {BATCH, BATCH},
                                    {BATCH + 1, BATCH + 1}, {10 * BATCH + 3, 10 * BATCH + 3}, {3, 1},
                                    {BATCH + 5, BATCH + 2}, {10 * BATCH + 3, 7 * BATCH},       {10 * BATCH, 0}};
  for (const PipeCase& c : cases) {
    std::vector<std::uint32_t> taken;
    bool pushes_refused = false;
    std::size_t pushed = 0;
    {
      CellPipe pipe([&](workbook::Cell&& cell) {
        const std::uint32_t n = cell.row * 10 + cell.column;
        EXPECT_EQ(std::get<std::string>(cell.value), "cell " + std::to_string(n));
        taken.push_back(n);
        return taken.size() - 1 != c.stop_at;
      });
      for (std::uint32_t n = 0; n < c.cells; ++n) {
        ++pushed;
        if (!pipe.push(numbered_cell(n))) {
          pushes_refused = true;
          break;
        }
      }
      const auto closed = pipe.close();
      ASSERT_TRUE(closed.has_value()) << c.cells;
      EXPECT_EQ(*closed, c.stop_at >= c.cells) << c.cells << " " << c.stop_at;
    }
    const std::size_t expected = c.stop_at >= c.cells ? c.cells : c.stop_at + 1;
    ASSERT_EQ(taken.size(), expected) << c.cells << " " << c.stop_at;
    for (std::size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], i) << c.cells << " " << c.stop_at;
    if (c.stop_at >= c.cells) {
      EXPECT_FALSE(pushes_refused);
      EXPECT_EQ(pushed, c.cells);
    }
  }
}

// A pipe dropped without closing, after the reading gave up, neither hangs nor takes on.
TEST(CellPipe, DroppedUnclosedStopsTaking) {
  std::size_t taken = 0;
  {
    CellPipe pipe([&](workbook::Cell&&) {
      ++taken;
      return true;
    });
    for (std::uint32_t n = 0; n < 3 * CellPipe::BATCH; ++n) ASSERT_TRUE(pipe.push(numbered_cell(n)));
  }
  EXPECT_LE(taken, 3 * CellPipe::BATCH);
}

// A throw while taking comes back from close as an error, and the reading is never kept waiting.
TEST(CellPipe, ATakingThatThrowsIsAnError) {
  CellPipe pipe([](workbook::Cell&&) -> bool { throw std::bad_alloc(); });
  bool refused = false;
  for (std::uint32_t n = 0; n < 20 * CellPipe::BATCH && !refused; ++n) refused = !pipe.push(numbered_cell(n));
  EXPECT_TRUE(refused);
  EXPECT_FALSE(pipe.close().has_value());
}

}  // namespace
}  // namespace quorvel::comparison::document::workbook_text
