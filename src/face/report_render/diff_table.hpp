#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "face/report_render/drawn_rows.hpp"
#include "face/report_render/report_style.hpp"

namespace quorvel::report {

// An entry of a table's body: one shown row, or a run of hidden rows (its first row and count).
struct ShownItem {
  bool hidden = false;
  std::size_t first = 0;
  std::size_t count = 1;

  friend bool operator==(const ShownItem&, const ShownItem&) = default;
};

// The rows shown and the runs hidden, in row order: without a context every row is shown; with
// a context N, a row within N rows of a change row (either way, inclusive).
std::vector<ShownItem> shown_rows(std::span<const Row> rows, std::optional<std::uint64_t> context);
std::vector<ShownItem> shown_rows(const RowDrawing& rows, std::optional<std::uint64_t> context);

// The sentence of a hidden run: its unchanged and ignored lines, and the line numbers of each side.
std::string gap_text(std::span<const Row> run);

// The rows as one table, side by side or interleaved, hidden runs as gap rows; or, with a
// context and no change at all, the paragraph saying the files are the same.
std::string render_table(std::span<const Row> rows, const ReportStyle& style, std::string_view left_name,
                         std::string_view right_name, std::string_view subject);
// The same, drawing only the rows it shows, appended to `out`.
std::string render_table(const RowDrawing& rows, const ReportStyle& style, std::string_view left_name,
                         std::string_view right_name, std::string_view subject);
void append_table(std::string& out, const RowDrawing& rows, const ReportStyle& style, std::string_view left_name,
                  std::string_view right_name, std::string_view subject);

}  // namespace quorvel::report
