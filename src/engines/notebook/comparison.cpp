/*
 * Finds how two notebooks differ cell by cell and reports it as a line comparison of their
 * renderings. Each notebook becomes a text of cell keys, one per line, so that the line engine can
 * align cells, and its differences become events that hold cell positions. The events pass through
 * find_moves, pair_crossed_changes and split_unlike in that order. Last, compare turns each event
 * still standing into a difference with line numbers and previews, counts it, and cuts the list to
 * its limit.
 */
#include "engines/notebook/comparison.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "formats/notebook/notebook.hpp"
#include "engines/text/line_comparison.hpp"
#include "engines/text/report.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/value/group_digits.hpp"

namespace quorvel::comparison::notebook {

namespace {

using domain::LineChangeType;
using domain::LineDifference;
using Kind = CellEvent::Kind;

constexpr std::size_t preview_characters = 300;
constexpr std::string_view canceled = "The notebook comparison was canceled";
constexpr auto SHOWING_FIRST = "Showing the first {} of {} line differences";

// Line n of the text stands for cell n, and events_of relies on that to get back from lines to
// cells. A line break inside a key would shift the cells after it.
std::string key_text(const Notebook& notebook) {
  std::string out;
  for (const Cell& cell : notebook.cells) (out += cell.key) += '\n';
  return out;
}

// Lines left unlisted by the line engine's cap, per kind.
struct Unlisted {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t changed = 0;
};

std::vector<CellEvent> events_of(const domain::TextComparisonResult& lines, Unlisted& unlisted) {
  std::vector<CellEvent> events;
  std::uint64_t added = 0, removed = 0, changed = 0;
  for (const LineDifference& d : lines.differences) {
    if (d.left_line && d.right_line) {
      events.push_back({Kind::Changed, *d.left_line - 1, *d.right_line - 1});
      ++changed;
    } else if (d.left_line) {
      events.push_back({Kind::Removed, *d.left_line - 1, d.right_insert_at.value_or(0)});
      ++removed;
    } else if (d.right_line) {
      events.push_back({Kind::Added, *d.right_line - 1, d.left_insert_at.value_or(0)});
      ++added;
    }
  }
  // Unsigned subtraction would wrap: 5 counted and 7 listed must give 0, not a huge number.
  const auto beyond = [](std::uint64_t counted, std::uint64_t listed) { return counted > listed ? counted - listed : 0; };
  unlisted = {beyond(lines.summary.added, added), beyond(lines.summary.removed, removed),
              beyond(lines.summary.changed, changed)};
  return events;
}

using Queues = std::unordered_map<std::string_view, std::deque<std::size_t>>;

// Hands out each queued position once, oldest first, so that cells with equal keys pair in order
// and none pairs twice.
std::optional<std::size_t> take(Queues& queues, std::string_view key) {
  const auto found = queues.find(key);
  if (found == queues.end() || found->second.empty()) return std::nullopt;
  const std::size_t position = found->second.front();
  found->second.pop_front();
  return position;
}

// Pairs a cell missing on one side with a cell of the same key on the other. The queues hold
// indexes into events, so events are rewritten in place and none is inserted or erased.
void find_moves(std::vector<CellEvent>& events, const Notebook& left, const Notebook& right) {
  Queues added;
  Queues removed;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == Kind::Added) added[right.cells[events[i].first].key].push_back(i);
    if (events[i].kind == Kind::Removed) removed[left.cells[events[i].first].key].push_back(i);
  }
  for (CellEvent& event : events) {
    if (event.kind != Kind::Changed) continue;
    const std::size_t l = event.first;
    const std::size_t r = event.second;
    // The pair's left cell turns up elsewhere as an added one, so it moved, and the pair's right
    // cell is the one added. If left 0 and right 3 have equal keys, Changed(0, 0) and Added(3, 1)
    // become Moved(0, 3) and Added(0, 0).
    if (auto position = take(added, left.cells[l].key)) {
      CellEvent& other = events[*position];
      const std::size_t r2 = other.first;
      other = {Kind::Added, r, l};
      event = {Kind::Moved, l, r2};
    } else if (auto position = take(removed, right.cells[r].key)) {
      // The mirror case: if left 0 and right 1 have equal keys, Removed(0, 0) and Changed(2, 1)
      // become Removed(2, 1) and Moved(0, 1).
      CellEvent& other = events[*position];
      const std::size_t l2 = other.first;
      other = {Kind::Removed, l, r};
      event = {Kind::Moved, l2, r};
    }
  }
  // Plain moves come after the changed pairs have had first pick of the added cells. For keys a,
  // b, c against b, c, a, the removed a at 0 meets the added a at 2 and becomes Moved(0, 2).
  for (CellEvent& event : events) {
    if (event.kind != Kind::Removed) continue;
    if (auto position = take(added, left.cells[event.first].key)) {
      // Erasing the added event would shift the queued indexes, so it is marked and compare skips
      // it.
      events[*position].consumed = true;
      event = {Kind::Moved, event.first, events[*position].first};
    }
  }
}

// A line alignment cut short pairs cells by their places, so that a changed pair's left cell may
// have its twin in another changed pair. Such cells pair as moves; the cells they leave pair with
// each other as changed, in order, or stand alone as removed and added.
std::vector<CellEvent> pair_crossed_changes(std::vector<CellEvent> events, const Notebook& left, const Notebook& right) {
  // Example for the steps below: left A, B and right B, C paired by place, as Changed(0, 0) and
  // Changed(1, 1). The queue for B then holds event 0.
  Queues rights;
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i].kind == Kind::Changed) rights[right.cells[events[i].second].key].push_back(i);
  if (rights.empty()) return events;
  std::vector<std::optional<std::size_t>> moved_to(events.size());
  std::vector<bool> right_taken(events.size(), false);
  bool crossed = false;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind != Kind::Changed) continue;
    // In the example, left B of event 1 finds event 0, so moved_to[1] is 0 and right_taken[0] is
    // set. Left A and right C remain.
    const auto j = take(rights, left.cells[events[i].first].key);
    if (!j) continue;
    moved_to[i] = events[*j].second;
    right_taken[*j] = true;
    crossed = true;
  }
  if (!crossed) return events;
  // Pairs left whole stay as they were; the other left cells and right cells pair in order.
  std::vector<std::size_t> lone_lefts;
  std::vector<std::size_t> lone_rights;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind != Kind::Changed || (!moved_to[i] && !right_taken[i])) continue;
    if (!moved_to[i]) lone_lefts.push_back(i);
    if (!right_taken[i]) lone_rights.push_back(i);
  }
  std::vector<std::optional<std::size_t>> left_partner(events.size());
  std::vector<bool> right_partnered(events.size(), false);
  // Left A, from event 0, gets right C, from event 1. The example ends as Changed(0, 1) and
  // Moved(1, 0).
  for (std::size_t t = 0; t < std::min(lone_lefts.size(), lone_rights.size()); ++t) {
    left_partner[lone_lefts[t]] = events[lone_rights[t]].second;
    right_partnered[lone_rights[t]] = true;
  }
  std::vector<CellEvent> out;
  out.reserve(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const CellEvent& event = events[i];
    if (event.kind != Kind::Changed || (!moved_to[i] && !right_taken[i])) {
      // Copied whole, so that an added cell taken by a move keeps its consumed flag.
      out.push_back(event);
      continue;
    }
    if (moved_to[i]) out.push_back({Kind::Moved, event.first, *moved_to[i]});
    else if (left_partner[i]) out.push_back({Kind::Changed, event.first, *left_partner[i]});
    else out.push_back({Kind::Removed, event.first, event.second});
    if (!right_taken[i] && !right_partnered[i]) out.push_back({Kind::Added, event.second, event.first});
  }
  return out;
}

// A pair whose type and source both differ becomes one cell removed and one added. With only the
// type different, as code "a" against markdown "a", it stays one changed cell.
std::vector<CellEvent> split_unlike(const std::vector<CellEvent>& events, const Notebook& left, const Notebook& right) {
  std::vector<CellEvent> out;
  out.reserve(events.size());
  for (const CellEvent& event : events) {
    if (event.kind == Kind::Changed) {
      const Cell& l = left.cells[event.first];
      const Cell& r = right.cells[event.second];
      if (l.cell_type != r.cell_type && l.source != r.source) {
        out.push_back({Kind::Removed, event.first, event.second});
        // The added cell's place is after the removed left cell, hence the + 1.
        out.push_back({Kind::Added, event.second, event.first + 1});
        continue;
      }
    }
    out.push_back(event);
  }
  return out;
}

// The first line after the header that is not blank, untrimmed.
std::string first_content_line(const Cell& cell) {
  for (std::size_t i = 1; i < cell.lines.size(); ++i)
    if (!encodings::trim_unicode_white_space(cell.lines[i]).empty()) return preview(cell.lines[i]);
  return std::string();
}

// The line where the cell after `position` cells starts.
std::uint64_t insert_line(const Notebook& notebook, std::size_t position) {
  // A position past the last cell means the end of the notebook; the clamp also keeps the index
  // below in range.
  position = std::min(position, notebook.cells.size());
  if (position == 0) return notebook.first_cell_line;
  const Cell& before = notebook.cells[position - 1];
  return before.first_line + before.lines.size() + 1;
}

LineDifference changed_cell(const Cell& l, const Cell& r) {
  LineDifference d;
  d.change_type = LineChangeType::Changed;
  const std::string type = l.cell_type == r.cell_type ? l.cell_type : fmt::format("{} \u2192 {}", l.cell_type, r.cell_type);
  if (l.number == r.number) {
    d.summary = fmt::format("Cell {} ({}) changed", l.number, type);
    d.location = fmt::format("Cell {}", l.number);
  } else {
    d.summary = fmt::format("Cell {} \u2192 {} ({}) changed", l.number, r.number, type);
    d.location = fmt::format("Cell {} \u2192 {}", l.number, r.number);
  }
  std::size_t first = 0;
  // The search starts past the header line. If one cell runs out first, the next line of the
  // longer one counts as the difference. If both end together, first stays 0 and the header lines
  // are shown.
  for (std::size_t i = 1;; ++i) {
    if (i >= l.lines.size() || i >= r.lines.size() || l.lines[i] != r.lines[i]) {
      if (i < l.lines.size() || i < r.lines.size()) first = i;
      break;
    }
  }
  d.left_preview = first < l.lines.size() ? preview(l.lines[first]) : std::string();
  d.right_preview = first < r.lines.size() ? preview(r.lines[first]) : std::string();
  // A cell that ended before the differing line points to its last line: with 2 lines on the left,
  // 3 on the right and first at 2, the results are first_line + 2 and first_line + 3. Each cell
  // needs at least one line, or the subtraction wraps.
  d.left_line = l.first_line + std::min(first, l.lines.size() - 1) + 1;
  d.right_line = r.first_line + std::min(first, r.lines.size() - 1) + 1;
  return d;
}

}  // namespace

// Steps by code points rather than bytes, so that the cut falls between characters.
std::string preview(std::string_view text) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < preview_characters; ++count) {
    if (pos >= text.size()) return std::string(text);
    encodings::next_code_point(text, pos);
  }
  if (pos >= text.size()) return std::string(text);
  return fmt::format("{}\u2026", text.substr(0, pos));
}

std::expected<NotebookComparisonResult, errors::AppError> compare(std::string_view left_text, std::string_view right_text,
                                                                  bool include_outputs, bool include_metadata) {
  auto left = read(left_text, "Left", include_outputs, include_metadata);
  if (!left) return std::unexpected(std::move(left.error()));
  auto right = read(right_text, "Right", include_outputs, include_metadata);
  if (!right) return std::unexpected(std::move(right.error()));

  std::vector<LineDifference> differences;
  domain::ComparisonSummary summary;
  // The header is not a cell and does not reach the pairing, so it is compared here and counts as
  // one change.
  if (left->header != right->header) {
    LineDifference d;
    d.change_type = LineChangeType::Changed;
    d.left_line = 1;
    d.right_line = 1;
    d.summary = "Notebook metadata changed";
    d.location = "Notebook";
    if (!left->header.empty()) d.left_preview = preview(left->header.back());
    if (!right->header.empty()) d.right_preview = preview(right->header.back());
    differences.push_back(std::move(d));
    ++summary.changed;
  }

  const std::string left_keys = key_text(*left);
  const std::string right_keys = key_text(*right);
  // Every unmatched cell must reach the pairing below, or cells past the line list's cap could
  // never pair with their partners: the list is cut afterwards, once cells are paired.
  text::LineLimits every_line;
  every_line.listed_differences = std::numeric_limits<std::size_t>::max();
  // The callback never asks to stop. Both other outcomes return before std::get, which would throw
  // on them.
  auto outcome = text::compare_extracted_cancellable(left_keys, right_keys, domain::TextCompareOptions{},
                                                     [] { return false; }, every_line);
  if (auto* error = std::get_if<errors::AppError>(&outcome)) return std::unexpected(std::move(*error));
  if (std::holds_alternative<text::Canceled>(outcome)) return std::unexpected(errors::AppError::native(std::string(canceled)));
  Unlisted unlisted;
  std::vector<CellEvent> events = events_of(std::get<domain::TextComparisonResult>(outcome), unlisted);
  // Twins among added and removed cells are settled first, so the next step sees only the pairs
  // still changed. split_unlike runs last because that step can pair cells of different types
  // anew.
  find_moves(events, *left, *right);
  events = pair_crossed_changes(std::move(events), *left, *right);
  events = split_unlike(events, *left, *right);
  // The other counts come from the events below, since moves change the line engine's totals.
  summary.added += unlisted.added;
  summary.removed += unlisted.removed;
  summary.changed += unlisted.changed;

  for (const CellEvent& event : events) {
    LineDifference d;
    switch (event.kind) {
      case Kind::Changed:
        d = changed_cell(left->cells[event.first], right->cells[event.second]);
        ++summary.changed;
        break;
      case Kind::Moved: {
        const Cell& l = left->cells[event.first];
        const Cell& r = right->cells[event.second];
        d.change_type = LineChangeType::Changed;
        d.summary = fmt::format("Cell {} ({}) moved to cell {}", l.number, l.cell_type, r.number);
        d.location = fmt::format("Cell {}", l.number);
        d.left_line = l.first_line + 1;
        d.right_line = r.first_line + 1;
        d.left_preview = first_content_line(l);
        d.right_preview = first_content_line(r);
        ++summary.changed;
        break;
      }
      case Kind::Removed: {
        const Cell& l = left->cells[event.first];
        d.change_type = LineChangeType::Removed;
        d.summary = fmt::format("Cell {} ({}) removed", l.number, l.cell_type);
        d.location = fmt::format("Cell {}", l.number);
        d.left_line = l.first_line + 1;
        d.right_insert_at = insert_line(*right, event.second);
        d.left_preview = first_content_line(l);
        ++summary.removed;
        break;
      }
      case Kind::Added: {
        // The move has reported this cell already. The continue goes on to the next event, so no
        // empty difference is pushed.
        if (event.consumed) continue;
        const Cell& r = right->cells[event.first];
        d.change_type = LineChangeType::Added;
        d.summary = fmt::format("Cell {} ({}) added", r.number, r.cell_type);
        d.location = fmt::format("Cell {}", r.number);
        d.right_line = r.first_line + 1;
        d.left_insert_at = insert_line(*left, event.second);
        d.right_preview = first_content_line(r);
        ++summary.added;
        break;
      }
    }
    differences.push_back(std::move(d));
  }
  NotebookComparisonResult result;
  // Cut only after each event was counted, so that the note can give the full total.
  if (differences.size() > text::LINE_DIFFERENCE_LIMIT) {
    differences.resize(text::LINE_DIFFERENCE_LIMIT);
    result.comparison.notes.push_back(fmt::format(SHOWING_FIRST, value::group_digits(text::LINE_DIFFERENCE_LIMIT),
                                                  value::group_digits(domain::counted_total(summary))));
  }
  // Numbered after the cut, so that an id equals the difference's index in the list.
  for (std::size_t i = 0; i < differences.size(); ++i) differences[i].id = i;

  result.comparison.differences = std::move(differences);
  result.comparison.left_text = std::move(left->rendering);
  result.comparison.right_text = std::move(right->rendering);
  result.comparison.summary = summary;
  return result;
}

}  // namespace quorvel::comparison::notebook
