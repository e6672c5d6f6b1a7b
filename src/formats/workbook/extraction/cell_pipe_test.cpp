#include "formats/workbook/extraction/cell_pipe.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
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
  std::size_t stop_at;    // the cell whose taking says stop; past the end: none
  std::size_t fail_at;    // the reading fails after this many cells; past the end: never
};

// Read on a thread, the cells are taken in the order read; a stop keeps every cell after it from
// being taken and tells the reading to stop, and a failed reading is the outcome's.
TEST(CellPipe, TakesEveryCellInOrderUntilAStop) {
  constexpr std::size_t B = cell_pipe::BATCH;
  constexpr std::size_t NEVER = static_cast<std::size_t>(-1);
  const std::vector<PipeCase> cases{
      {0, NEVER, NEVER},         {1, NEVER, NEVER},         {B - 1, NEVER, NEVER},     {B, NEVER, NEVER},
      {B + 1, NEVER, NEVER},     {10 * B + 3, NEVER, NEVER}, {3, 1, NEVER},            {B + 5, B + 2, NEVER},
      {10 * B + 3, 7 * B, NEVER}, {10 * B, 0, NEVER},        {10 * B, NEVER, 5 * B + 1}, {10 * B, 2 * B, 5 * B}};
  for (const PipeCase& c : cases) {
    std::vector<std::uint32_t> taken;
    bool told_to_stop = false;
    const cell_pipe::Read read = [&](const workbook::CellSink& sink) -> std::expected<void, workbook::Failure> {
      for (std::uint32_t n = 0; n < c.cells; ++n) {
        if (n == c.fail_at) return std::unexpected(workbook::Failure{"Xml error"});
        if (!sink(numbered_cell(n))) {
          told_to_stop = true;
          return std::unexpected(workbook::Failure{{}, false, true});
        }
      }
      return {};
    };
    const cell_pipe::Take take = [&](workbook::Cell&& cell) {
      const std::uint32_t n = cell.row * 10 + cell.column;
      EXPECT_EQ(std::get<std::string>(cell.value), "cell " + std::to_string(n));
      taken.push_back(n);
      return taken.size() - 1 != c.stop_at;
    };
    const auto outcome = cell_pipe::read_and_take(read, take);
    ASSERT_TRUE(outcome.has_value()) << c.cells;
    const bool stops = c.stop_at < c.cells && c.stop_at < c.fail_at;
    EXPECT_EQ(outcome->taken_all, !stops) << c.cells << " " << c.stop_at;
    EXPECT_TRUE(!told_to_stop || stops) << c.cells << " " << c.stop_at;  // only a stop tells the reading to stop
    const std::size_t expected = stops ? c.stop_at + 1 : std::min(c.cells, c.fail_at);
    ASSERT_EQ(taken.size(), expected) << c.cells << " " << c.stop_at;
    for (std::size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], i) << c.cells << " " << c.stop_at;
    if (!stops && c.fail_at >= c.cells) {
      EXPECT_TRUE(outcome->read.has_value());
    }
    if (!stops && c.fail_at < c.cells) {
      ASSERT_FALSE(outcome->read.has_value());
      EXPECT_EQ(outcome->read.error().description, "Xml error");
    }
  }
}

// A reading that throws is an error, and the taking is never kept waiting for it.
TEST(CellPipe, AReadingThatThrowsIsAnError) {
  std::size_t taken = 0;
  const auto outcome = cell_pipe::read_and_take(
      [](const workbook::CellSink& sink) -> std::expected<void, workbook::Failure> {
        for (std::uint32_t n = 0; n < 3 * cell_pipe::BATCH; ++n) sink(numbered_cell(n));
        throw std::bad_alloc();
      },
      [&](workbook::Cell&&) {
        ++taken;
        return true;
      });
  EXPECT_FALSE(outcome.has_value());
  EXPECT_LE(taken, 3 * cell_pipe::BATCH);
}

}  // namespace
}  // namespace quorvel::comparison::document::workbook_text
