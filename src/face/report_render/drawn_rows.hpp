#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/text/text_rows.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::report {

using RowKind = comparison::text::RowKind;

// One side of a drawn row: the line's HTML and its number (from 1, after a leading byte order
// mark).
struct RowCell {
  std::string html;
  std::size_t number = 0;

  friend bool operator==(const RowCell&, const RowCell&) = default;
};

// One drawn row of a two-sided text report.
struct Row {
  std::optional<RowCell> left;
  std::optional<RowCell> right;
  RowKind kind = RowKind::Unchanged;

  friend bool operator==(const Row&, const Row&) = default;
};

// The Myers steps the token diffs of one report may take together; past them, changed pairs are
// drawn without word highlights, as pairs of over 10,000 tokens are.
class TokenBudget {
 public:
  static constexpr std::uint64_t REPORT_STEPS = 1'000'000'000;

  explicit TokenBudget(std::uint64_t steps = REPORT_STEPS) : steps_(steps) {}
  std::uint64_t& steps() noexcept { return steps_; }

 private:
  std::uint64_t steps_;
};

// A line's tokens as slices of it: maximal runs of word characters (alphanumeric or "_"),
// maximal runs of white space, and every other character alone.
std::vector<std::string_view> tokens(std::string_view line);

// The two texts lined up (comparison::text::TextRows) and each row drawn when asked, so that a
// report draws only the rows it shows.
class RowDrawing {
 public:
  RowDrawing(std::string_view left, std::string_view right, const domain::TextCompareOptions& options,
             std::optional<std::string_view> language, bool draw_html, TokenBudget& budget,
             const comparison::text::KeptAlignment* kept = nullptr);

  std::size_t size() const noexcept { return rows_.rows().size(); }
  RowKind kind(std::size_t row) const noexcept { return rows_.rows()[row].kind; }
  // The line numbers of a row's sides; 0 for a side it lacks.
  std::size_t left_number(std::size_t row) const noexcept;
  std::size_t right_number(std::size_t row) const noexcept;
  // The bytes of a row's lines, before they are drawn.
  std::size_t text_size(std::size_t row) const noexcept;
  // The row with each present side's HTML: word highlights in a changed pair, marks for a
  // missing final line break and for a line ending that differs from the other side's.
  Row drawn(std::size_t row) const;
  // Whether a row is a changed pair, whose two sides are drawn together (word highlights).
  bool paired(std::size_t row) const noexcept;
  // Appends the HTML of a present side of a row that is no changed pair, as `drawn` draws it,
  // without a text of its own in between.
  void append_side(std::string& out, std::size_t row, bool left_side) const;

 private:
  comparison::text::TextRows rows_;
  bool draw_html_;
  // A line ending differs only when line endings count.
  bool mark_endings_;
  TokenBudget& budget_;
};

// Every row of the two texts, drawn: with `draw_html` off, only kinds and line numbers.
std::vector<Row> diff_rows_drawn(std::string_view left, std::string_view right,
                                 const domain::TextCompareOptions& options, std::optional<std::string_view> language,
                                 bool draw_html);

}  // namespace quorvel::report
