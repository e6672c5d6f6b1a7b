/*
 * Compares two versions of a sheet row by row and turns the row events into line differences with
 * previews, a summary and a location. Pairing comes first: by key columns where keys are given,
 * otherwise by writing each compared row as one line of text, comparing the two texts and letting
 * matching_of turn the result into events. Either way the events and pairs hold positions in the
 * lists of compared rows, not sheet row indices. The pairs become runs of matched rows, and the
 * events pass through the shared tally, which decides whether a difference is still listed.
 */
#include "engines/spreadsheet/row_comparison.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <variant>

#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "engines/spreadsheet/changed_cells.hpp"
#include "engines/spreadsheet/previews.hpp"
#include "engines/spreadsheet/row_matching.hpp"
#include "engines/text/line_comparison.hpp"
#include "formats/domain/text_options.hpp"
#include "base/errors/cancelled_error.hpp"

namespace quorvel::comparison::document::spreadsheet {

namespace {

using Kind = RowEvent::Kind;

// Whether any of the bytes occurs in the text: one library search a byte, where find_first_of
// would search the set once for every byte of the text.
bool holds_any_of(std::string_view text, std::string_view bytes) noexcept {
  // An empty view may hold a null pointer, which memchr must not be given even with a length of
  // zero.
  if (text.empty()) return false;
  for (const char c : bytes)
    if (std::memchr(text.data(), c, text.size())) return true;
  return false;
}

// The line feeds in a text, counted a search at a time.
std::size_t line_feeds(std::string_view text) noexcept {
  std::size_t count = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (!found) break;
    ++count;
    // Going on one byte past the hit keeps the loop moving; from the hit itself the same line feed
    // would be found again.
    at = static_cast<const char*>(found) + 1;
  }
  return count;
}

// Indices of the rows that hold a comparison text, in sheet order. Events and pairs carry
// positions in this list, so the same list is needed to look them up later: with rows 0, 2 and 3
// compared, position 1 means sheet row 2.
std::vector<std::size_t> compared_rows(const Sheet& sheet) {
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < sheet.rows.size(); ++i)
    if (sheet.rows[i].compared) rows.push_back(i);
  return rows;
}

// Formula, comment and link keys without digits, so that a number tolerance reaches values only.
void formulas_without_numbers(std::string_view piece, std::string& out) {
  // Only what follows the mark is rewritten. The text before it keeps its digits, as does a piece
  // without a mark, so a tolerance can still act on them.
  const std::size_t mark = piece.find(FORMULA_MARK);
  if (mark == std::string_view::npos) {
    out += piece;
    return;
  }
  out += piece.substr(0, mark + 1);
  // Adding 55 turns '0' into 'g' and '9' into 'p', so A12 becomes Ahi. Different digits stay
  // different letters, so a changed reference still makes the lines differ, but no number is left
  // for the tolerance to bridge.
  for (const char c : piece.substr(mark + 1)) out += c >= '0' && c <= '9' ? static_cast<char>(c + 55) : c;
}

// A row text as one line: a formula key is not escaped and may hold line breaks, which would
// split the row in two for the line comparison, so they are escaped, backslashes too, which keeps
// equal lines for equal rows only.
void append_as_line(std::string_view row_text, std::string& text) {
  // A row without any of the three bytes is copied in one piece, with the same result as the loop
  // below.
  if (!holds_any_of(row_text, "\\\r\n")) {
    text += row_text;
    return;
  }
  for (const char c : row_text) {
    // A line feed becomes a backslash and an n. Were a backslash left single, a row holding those
    // two characters would give the same line as a row holding a real line feed.
    if (c == '\\')
      text += "\\\\";
    else if (c == '\n')
      text += "\\n";
    else if (c == '\r')
      text += "\\r";
    else
      text += c;
  }
}

// The rows' lines as `line_text` writes them without a tolerance, read where the reading left
// them when they lie there one after another and need no escape.
std::optional<std::string_view> lines_in_place(const Sheet& sheet, std::span<const std::size_t> rows) {
  if (rows.empty() || sheet.row_lines.empty()) return std::nullopt;
  // Addresses are compared as integers, since ordering pointers into different arrays gives no
  // reliable result and a row's text need not lie in row_lines.
  const auto address = [](const char* p) { return reinterpret_cast<std::uintptr_t>(p); };
  const std::uintptr_t block_begin = address(sheet.row_lines.data());
  const std::uintptr_t block_end = block_begin + sheet.row_lines.size();
  const char* begin = sheet.rows[rows.front()].compared->data();
  const char* end = begin;
  for (const std::size_t i : rows) {
    const std::string_view text = *sheet.rows[i].compared;
    // Each text must start right after the line feed of the one before it and lie inside row_lines
    // with at least one byte to spare, so that reading *end below stays within the block.
    if (text.data() != end || address(text.data()) < block_begin || address(text.data()) + text.size() >= block_end) {
      return std::nullopt;
    }
    end = text.data() + text.size();
    if (*end != '\n') return std::nullopt;
    ++end;
  }
  const std::string_view lines(begin, static_cast<std::size_t>(end - begin));
  // One line feed a row is the row's own ending. A higher count means that a row has a break
  // inside it, which would shift the later lines away from their row positions, so such rows need
  // the escaped copy from line_text.
  if (holds_any_of(lines, "\\\r") || line_feeds(lines) != rows.size()) return std::nullopt;
  // The view points into the sheet's own storage, so it is good only as long as row_lines stays as
  // it is.
  return lines;
}

// Writes one line for each listed row, so that the row at position p becomes line p + 1;
// matching_of relies on this to turn line numbers back into positions. The listed rows must have a
// compared text, as those from compared_rows do.
std::string line_text(const Sheet& sheet, std::span<const std::size_t> rows, bool tolerant) {
  std::string text;
  std::string piece;
  for (const std::size_t i : rows) {
    const std::string_view compared = *sheet.rows[i].compared;
    if (!tolerant) {
      append_as_line(compared, text);
    } else {
      piece.clear();
      std::size_t start = 0;
      while (true) {
        const std::size_t tab = compared.find('\t', start);
        // At the last cell tab is npos, and substr cuts the huge length this gives to the rest of
        // the text. Cells are handled one at a time because each may have a mark of its own.
        formulas_without_numbers(compared.substr(start, tab - start), piece);
        if (tab == std::string_view::npos) break;
        piece += '\t';
        start = tab + 1;
      }
      append_as_line(piece, text);
    }
    text += '\n';
  }
  return text;
}

std::expected<domain::TextComparisonResult, errors::AppError> line_comparison(std::string_view left, std::string_view right,
                                                                              const domain::TextCompareOptions& options,
                                                                              const std::atomic<bool>& cancel) {
  // Only which lines differ is read: the texts, and a changed pair's details, stay out of the result.
  text::LineLimits limits;
  limits.compared_texts = false;
  limits.changed_details = false;
  text::LineComparisonOutcome outcome =
      text::compare_extracted_cancellable(left, right, options, [&cancel] { return cancel.load(); }, limits);
  // The outcome is a result, a cancellation or an error. The last two both leave as an error, so
  // that callers have a single failure to pass on.
  if (auto* result = std::get_if<domain::TextComparisonResult>(&outcome)) return std::move(*result);
  if (std::holds_alternative<text::Canceled>(outcome)) return std::unexpected(errors::cancelled_error());
  return std::unexpected(std::get<errors::AppError>(std::move(outcome)));
}

// Shortest decimal form without exponent: 0.01 gives "0.01".
std::string tolerance_text(double tolerance) {
  // A double's exact value has at most 1,074 digits after the point.
  for (int digits = 0; digits <= 1'074; ++digits) {
    // Digits are added until the text reads back as the same double: 0.25 is tried as "0", then
    // "0.2", then "0.25", which is returned.
    std::string candidate = fmt::format("{:.{}f}", tolerance, digits);
    if (std::strtod(candidate.c_str(), nullptr) == tolerance) return candidate;
  }
  // Reached only by a value that no candidate reads back as, such as NaN, which does not equal
  // even itself.
  return fmt::format("{:.1074f}", tolerance);
}

// What either way of pairing yields, in one shape, so that the code after it need not know which
// one ran.
struct Events {
  std::vector<RowEvent> events;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
};

}  // namespace

// insert_at counts the compared rows ahead of the gap: 3 gives the last line of the third one, at
// index 2. Zero means ahead of the first row and gives the line after sheet.line, as does a count
// beyond the list.
std::size_t boundary_line(const Sheet& sheet, std::span<const std::size_t> rows, std::size_t insert_at) {
  if (insert_at >= 1 && insert_at - 1 < rows.size()) return sheet.rows[rows[insert_at - 1]].last_line();
  return sheet.line + 1;
}

std::expected<domain::SpreadsheetSheetRows, errors::AppError> compare_rows(const Sheet& left, const Sheet& right,
                                                                           const std::optional<SheetKeys>& keys,
                                                                           const RowOptions& options,
                                                                           DifferenceTally& tally, SideWarnings& warnings,
                                                                           const std::atomic<bool>& cancel) {
  const std::vector<std::size_t> left_rows = compared_rows(left);
  const std::vector<std::size_t> right_rows = compared_rows(right);
  const std::optional<double> tolerance = options.number_tolerance;
  Events found;
  // Keys settle the pairing alone: no line comparison runs, and there are no unlisted counts to
  // add to the tally.
  if (keys) {
    auto keyed = keyed_row_pairs(left, right, left_rows, right_rows, *keys, warnings, cancel);
    if (!keyed) return std::unexpected(std::move(keyed.error()));
    found = {std::move(keyed->events), std::move(keyed->pairs)};
  } else {
    // Filled only for a side whose lines cannot be read in place. They are declared here because
    // left_text and right_text may be views of them.
    std::string left_lines, right_lines;
    const auto left_in_place = lines_in_place(left, left_rows);
    const auto right_in_place = lines_in_place(right, right_rows);
    if (!left_in_place) left_lines = line_text(left, left_rows, false);
    if (!right_in_place) right_lines = line_text(right, right_rows, false);
    const std::string_view left_text = left_in_place.value_or(left_lines);
    const std::string_view right_text = right_in_place.value_or(right_lines);
    auto exact = line_comparison(left_text, right_text, domain::TextCompareOptions{}, cancel);
    if (!exact) return std::unexpected(std::move(exact.error()));
    // Counts the differences a matching would lead to, listed or not. A changed pair whose cells
    // all agree within the tolerance costs nothing, because the event loop below skips it too.
    const auto cost = [&](const RowMatching& m) {
      std::size_t total = m.unlisted_added + m.unlisted_removed + m.unlisted_changed;
      for (const RowEvent& e : m.events) {
        if (e.kind == Kind::Changed &&
            changed_columns(left.rows[left_rows[e.first]].cells, right.rows[right_rows[e.second]].cells, tolerance).empty())
          continue;
        ++total;
      }
      return total;
    };
    std::optional<RowMatching> kept;
    if (tolerance && *tolerance > 0) {
      domain::TextCompareOptions tolerant_options;
      tolerant_options.number_tolerance = tolerance_text(*tolerance);
      // The texts used above cannot serve here: their formula keys still hold digits, which the
      // tolerance would bridge.
      auto tolerant = line_comparison(line_text(left, left_rows, true), line_text(right, right_rows, true),
                                      tolerant_options, cancel);
      if (!tolerant) return std::unexpected(std::move(tolerant.error()));
      auto matching = matching_of(*tolerant, left, right, left_rows, right_rows, tolerance, tolerance, cancel);
      if (!matching) return std::unexpected(std::move(matching.error()));
      const std::size_t tolerant_cost = cost(*matching);
      // The difference in row counts is taken as the lowest cost to expect: 12 rows against 10
      // leave two without a partner. Only a tolerant matching that costs more is worth weighing
      // against a second one.
      const std::size_t gap = left_rows.size() > right_rows.size() ? left_rows.size() - right_rows.size()
                                                                   : right_rows.size() - left_rows.size();
      if (tolerant_cost > gap) {
        // Similar rows are paired without a tolerance here, but pairs equal within it still drop
        // out, so the two costs count differences by the same measure.
        auto plain = matching_of(*exact, left, right, left_rows, right_rows, tolerance, std::nullopt, cancel);
        if (!plain) return std::unexpected(std::move(plain.error()));
        // On equal cost the matching made from the exact lines is kept.
        kept = tolerant_cost < cost(*plain) ? std::move(*matching) : std::move(*plain);
      } else {
        kept = std::move(*matching);
      }
    } else {
      auto matching = matching_of(*exact, left, right, left_rows, right_rows, tolerance, tolerance, cancel);
      if (!matching) return std::unexpected(std::move(matching.error()));
      kept = std::move(*matching);
    }
    // Differences that the line comparison counted without listing have no event, so they enter
    // the totals here and are marked as left out.
    tally.added += kept->unlisted_added;
    tally.removed += kept->unlisted_removed;
    tally.changed += kept->unlisted_changed;
    tally.left_out += kept->unlisted_added + kept->unlisted_removed + kept->unlisted_changed;
    found = {std::move(kept->events), std::move(kept->pairs)};
  }

  domain::SpreadsheetSheetRows record;
  record.left_name = left.name;
  record.right_name = right.name;

  // Runs of matched rows.
  std::sort(found.pairs.begin(), found.pairs.end());
  {
    std::size_t last_l = 0;
    std::size_t last_r = 0;
    for (std::size_t n = 0; n < found.pairs.size(); ++n) {
      const std::size_t li = left_rows[found.pairs[n].first];
      const std::size_t ri = right_rows[found.pairs[n].second];
      // A run goes on only while both sheet indices step by one, so an uncompared row in between
      // ends it. The pairs (4,6), (5,7), (6,9) give a run of two and a run of one. Sorting the
      // pairs first is what brings neighbours together.
      if (n > 0 && li == last_l + 1 && ri == last_r + 1) {
        ++record.runs.back().length;
      } else {
        record.runs.push_back({left.rows[li].number, right.rows[ri].number, 1});
      }
      last_l = li;
      last_r = ri;
    }
  }

  // Messages use the right sheet's name throughout, for removed rows too, so a renamed sheet goes
  // by one name.
  const std::string& name = right.name;
  const auto listed = [&](domain::LineDifference d, std::optional<std::uint64_t> left_row,
                          std::optional<std::uint64_t> right_row, std::vector<std::uint64_t> columns) {
    // Once the tally is full a difference is only counted and gets no row record, so a record's id
    // belongs to a listed difference. The check also has to come before *id is read without a
    // test.
    if (tally.full()) {
      tally.leave_out(d.change_type);
      return;
    }
    const auto id = tally.report(std::move(d));
    record.rows.push_back({left_row, right_row, std::move(columns), *id});
  };
  for (std::size_t n = 0; n < found.events.size(); ++n) {
    if (n % CANCEL_EVERY == 0 && cancel.load()) return std::unexpected(errors::cancelled_error());
    const RowEvent& e = found.events[n];
    domain::LineDifference d;
    switch (e.kind) {
      case Kind::Changed: {
        const Row& lrow = left.rows[left_rows[e.first]];
        const Row& rrow = right.rows[right_rows[e.second]];
        const std::vector<std::size_t> columns = changed_columns(lrow.cells, rrow.cells, tolerance);
        // The rows agree within the tolerance, so nothing is reported; this leaves the switch, and
        // the loop goes on with the next event.
        if (columns.empty()) break;
        std::string cells;
        for (std::size_t i = 0; i < columns.size() && i < LISTED_CELLS; ++i) {
          if (i != 0) cells += ", ";
          // Each side names the cell by its own shown column and row number. Where both agree the
          // reference appears once, as B4; a row that went from 4 to 5 gives "B4 → B5".
          const std::string a = fmt::format("{}{}", column_letters(lrow.shown_column(columns[i])), lrow.number);
          const std::string b = fmt::format("{}{}", column_letters(rrow.shown_column(columns[i])), rrow.number);
          cells += a == b ? a : fmt::format("{} \u2192 {}", a, b);
        }
        if (columns.size() > LISTED_CELLS) cells += ", \u2026";
        std::optional<ChangeClass> shared;
        bool mixed = false;
        for (const std::size_t c : columns) {
          const ChangeClass k = change_class(lrow.cell_at(c), rrow.cell_at(c));
          // Once set, mixed stays set: comment, link, comment ends with a class equal to the first
          // but still counts as Other.
          if (shared && *shared != k) mixed = true;
          shared = k;
        }
        const ChangeClass kind = mixed || !shared ? ChangeClass::Other : *shared;
        const bool same = lrow.number == rrow.number;
        if (kind == ChangeClass::Other) {
          d.summary = same ? fmt::format("{} row {} changed: {}", name, rrow.number, cells)
                           : fmt::format("{} row {} \u2192 {} changed: {}", name, lrow.number, rrow.number, cells);
        } else {
          // Whatever is neither Other nor Comment reads as a link here, so a further class would
          // need its own word.
          const std::string_view word = kind == ChangeClass::Comment ? "comment" : "link";
          d.summary = same ? fmt::format("{} row {}: the {} on {} changed", name, rrow.number, word, cells)
                           : fmt::format("{} row {} \u2192 {}: the {} on {} changed", name, lrow.number, rrow.number, word, cells);
        }
        d.change_type = domain::LineChangeType::Changed;
        d.left_line = lrow.line_of(columns);
        d.right_line = rrow.line_of(columns);
        // The two calls swap the rows, so that each preview has its own side first and the other
        // side to compare with.
        d.left_preview = changed_row_preview(kind, columns, options.compare_formulas, lrow, rrow);
        d.right_preview = changed_row_preview(kind, columns, options.compare_formulas, rrow, lrow);
        d.location = same ? fmt::format("{} row {}", name, lrow.number)
                          : fmt::format("{} row {} \u2192 {}", name, lrow.number, rrow.number);
        listed(std::move(d), lrow.number, rrow.number, std::vector<std::uint64_t>(columns.begin(), columns.end()));
        break;
      }
      case Kind::Moved: {
        const Row& lrow = left.rows[left_rows[e.first]];
        const Row& rrow = right.rows[right_rows[e.second]];
        // A row that moved among the compared rows but kept its row number is not reported.
        if (lrow.number == rrow.number) break;
        // A move is tallied as a change, with a line on both sides and no columns in its row
        // record.
        d.change_type = domain::LineChangeType::Changed;
        d.left_line = lrow.line_of({});
        d.right_line = rrow.line_of({});
        d.left_preview = row_preview(lrow, std::nullopt, options.compare_formulas);
        d.right_preview = row_preview(rrow, std::nullopt, options.compare_formulas);
        d.summary = fmt::format("{} row {} moved to row {}", name, lrow.number, rrow.number);
        d.location = fmt::format("{} row {}", name, lrow.number);
        listed(std::move(d), lrow.number, rrow.number, {});
        break;
      }
      case Kind::Removed: {
        const Row& lrow = left.rows[left_rows[e.first]];
        d.change_type = domain::LineChangeType::Removed;
        d.left_line = lrow.line_of({});
        // For a removed row, second is not a row of its own but the place in the right sheet where
        // the row would have stood.
        d.right_insert_at = boundary_line(right, right_rows, e.second);
        d.left_preview = row_preview(lrow, std::nullopt, options.compare_formulas);
        d.summary = fmt::format("{} row {} removed", name, lrow.number);
        d.location = fmt::format("{} row {}", name, lrow.number);
        listed(std::move(d), lrow.number, std::nullopt, {});
        break;
      }
      case Kind::Added: {
        // An added event turns the roles round: first is the right position and second the place
        // in the left sheet.
        const Row& rrow = right.rows[right_rows[e.first]];
        d.change_type = domain::LineChangeType::Added;
        d.right_line = rrow.line_of({});
        d.left_insert_at = boundary_line(left, left_rows, e.second);
        d.right_preview = row_preview(rrow, std::nullopt, options.compare_formulas);
        d.summary = fmt::format("{} row {} added", name, rrow.number);
        d.location = fmt::format("{} row {}", name, rrow.number);
        listed(std::move(d), std::nullopt, rrow.number, {});
        break;
      }
    }
  }
  return record;
}

}  // namespace quorvel::comparison::document::spreadsheet
