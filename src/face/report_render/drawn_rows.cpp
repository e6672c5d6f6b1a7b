/*
 * Turns two lined-up texts into rows of HTML, one row at a time on request. A changed pair is
 * split into tokens, diffed token by token and written with del and ins around what differs; other
 * rows are just escaped. Marks for line endings are added after the text. The token diffs draw on
 * one shared step budget, so whether a pair gets highlights can depend on which pairs were drawn
 * before it.
 */
#include "face/report_render/drawn_rows.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/white_space.hpp"
#include "core/sequence_diff/edit_search.hpp"
#include "face/report_render/html_escaping.hpp"

namespace quorvel::report {

namespace {

using comparison::text::SourceLine;
using comparison::text::TextRow;
using domain::LineEnding;

// A changed line pair with more tokens than this on a side is drawn without word highlights.
constexpr std::size_t MOST_HIGHLIGHTED_TOKENS = 10'000;
constexpr std::string_view NO_FINAL_NEWLINE = "<span class=\"eol\">No newline at end of file</span>";

enum class TokenClass : std::uint8_t { Word, Space, Other };

// The underscore is tested first so that a name such as "foo_1" stays one token.
TokenClass token_class(char32_t c) {
  if (c == '_' || encodings::is_alphanumeric(c)) return TokenClass::Word;
  if (encodings::is_unicode_white_space(c)) return TokenClass::Space;
  return TokenClass::Other;
}

std::string_view ending_name(LineEnding ending) {
  switch (ending) {
    case LineEnding::Lf: return "LF";
    case LineEnding::Crlf: return "CRLF";
    case LineEnding::Cr: return "CR";
    case LineEnding::None: break;
  }
  return {};
}

// The text from the first token's start to the last token's end.
std::string_view joined(std::span<const std::string_view> tokens) {
  // The tokens must be neighbours from one line, because the length is the distance between two
  // pointers into it. The empty case has to leave before front() and back() are used.
  if (tokens.empty()) return {};
  return {tokens.front().data(), static_cast<std::size_t>(tokens.back().data() + tokens.back().size() -
                                                           tokens.front().data())};
}

// Each side's HTML with the changed tokens in del and ins, or none when the lines have too many
// tokens, the report's token steps are spent, or less than 30 % of the longer line is equal.
std::optional<std::pair<std::string, std::string>> highlighted(std::string_view left, std::string_view right,
                                                               TokenBudget& budget) {
  // Once the budget is spent, later pairs skip even the splitting into tokens.
  if (budget.steps() == 0) return std::nullopt;
  const std::vector<std::string_view> left_tokens = tokens(left);
  const std::vector<std::string_view> right_tokens = tokens(right);
  if (left_tokens.size() > MOST_HIGHLIGHTED_TOKENS || right_tokens.size() > MOST_HIGHLIGHTED_TOKENS)
    return std::nullopt;
  // One map serves both sides, so equal tokens get equal numbers and the diff compares integers
  // instead of text. A new token takes the map's size before insertion: "a b" gives 0, 1, 2 and
  // then "a c" gives 0, 1, 3.
  std::unordered_map<std::string_view, comparison::sequence_diff::Identity> ids;
  const auto identities = [&](const std::vector<std::string_view>& list) {
    std::vector<comparison::sequence_diff::Identity> out;
    out.reserve(list.size());
    for (const std::string_view token : list)
      out.push_back(ids.try_emplace(token, static_cast<comparison::sequence_diff::Identity>(ids.size())).first->second);
    return out;
  };
  const auto left_ids = identities(left_tokens);
  const auto right_ids = identities(right_tokens);
  const comparison::sequence_diff::EditScript script =
      comparison::sequence_diff::diff_ids(left_ids, right_ids, budget.steps(), comparison::sequence_diff::never_cancel());
  // A search cut short by the budget found no shortest script: the pair is drawn plainly.
  if (budget.steps() == 0) return std::nullopt;
  // Counted in bytes, not tokens, so that it can be compared with the line sizes below.
  std::size_t equal_share = 0;
  for (const auto& operation : script) {
    if (operation.kind != comparison::sequence_diff::EditKind::Equal) continue;
    equal_share += joined(std::span(left_tokens).subspan(operation.left_start, operation.left_length)).size();
  }
  const std::size_t longer = std::max(left.size(), right.size());
  // Whole numbers avoid rounding, and exactly 30 % still passes. For "abc def" and "abc xyz" the
  // equal part "abc " has 4 bytes of 7, and 40 is not below 21, so the pair is highlighted. Two
  // empty lines have nothing to highlight.
  if (longer == 0 || 10 * equal_share < 3 * longer) return std::nullopt;
  std::pair<std::string, std::string> html;
  html.first.reserve(left.size() + 32);
  html.second.reserve(right.size() + 32);
  // Operations are written in script order. Joining an operation's tokens puts one del or ins
  // around the whole run instead of one per token.
  for (const auto& operation : script) {
    const std::string_view l = joined(std::span(left_tokens).subspan(operation.left_start, operation.left_length));
    const std::string_view r = joined(std::span(right_tokens).subspan(operation.right_start, operation.right_length));
    if (operation.kind == comparison::sequence_diff::EditKind::Equal) {
      append_escaped_text(html.first, l);
      append_escaped_text(html.second, r);
      continue;
    }
    // An operation may cover tokens on one side only; the check avoids an empty element on the
    // other.
    if (!l.empty()) {
      html.first += "<del>";
      append_escaped_text(html.first, l);
      html.first += "</del>";
    }
    if (!r.empty()) {
      html.second += "<ins>";
      append_escaped_text(html.second, r);
      html.second += "</ins>";
    }
  }
  return html;
}

// The HTML of one line: the prepared HTML or the escaped line, then, with marks, the mark of a
// missing final line break or of an ending that differs from the other side's.
std::string line_html(const comparison::text::KeyedSide& side, std::size_t line, bool marks,
                      std::optional<std::string> prepared, std::optional<LineEnding> other_ending) {
  const SourceLine& source = side.lines[line];
  const bool was_prepared = prepared.has_value();
  std::string html = was_prepared ? std::move(*prepared) : escape_text(source.text);
  if (!marks) return html;
  // The final line without a break is handled first and gets only this mark. Otherwise an ending
  // is named just for a changed pair: with LF on the left and CRLF on the right, the left cell
  // shows "LF" and the right "CRLF". If the other side has no ending, nothing is named here.
  if (source.ending == LineEnding::None && line + 1 == side.lines.size()) {
    html += NO_FINAL_NEWLINE;
  } else if (was_prepared && other_ending && *other_ending != LineEnding::None && *other_ending != source.ending) {
    html += "<span class=\"eol\">";
    html += ending_name(source.ending);
    html += "</span>";
  }
  return html;
}

}  // namespace

// Steps by whole characters, so no slice cuts one in two. "foo_1 += x" gives "foo_1", " ", "+",
// "=", " ", "x". The slices follow each other without gaps, which `joined` relies on, and they
// point into the line, which must outlive them.
std::vector<std::string_view> tokens(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const encodings::CharacterAt first = encodings::character_at(line, pos);
    const TokenClass kind = token_class(first.code_point);
    std::size_t end = pos + first.length;
    if (kind != TokenClass::Other) {
      while (end < line.size()) {
        const encodings::CharacterAt next = encodings::character_at(line, end);
        if (token_class(next.code_point) != kind) break;
        end += next.length;
      }
    }
    out.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// The budget is kept by reference: it must outlive the drawing, and drawings given the same one
// share its steps.
RowDrawing::RowDrawing(std::string_view left, std::string_view right, const domain::TextCompareOptions& options,
                       std::optional<std::string_view> language, bool draw_html, TokenBudget& budget,
                       const comparison::text::KeptAlignment* kept)
    : rows_(left, right, options, language, kept),
      draw_html_(draw_html),
      mark_endings_(!options.normalize_line_endings),
      budget_(budget) {}

// Stored line indexes start at 0, so adding 1 leaves 0 free to mean a missing side.
std::size_t RowDrawing::left_number(std::size_t row) const noexcept {
  const TextRow& r = rows_.rows()[row];
  return r.has_left() ? r.left + 1 : 0;
}

std::size_t RowDrawing::right_number(std::size_t row) const noexcept {
  const TextRow& r = rows_.rows()[row];
  return r.has_right() ? r.right + 1 : 0;
}

// Both sides are added up, even where their texts are equal.
std::size_t RowDrawing::text_size(std::size_t row) const noexcept {
  const TextRow& r = rows_.rows()[row];
  return (r.has_left() ? rows_.left().lines[r.left].text.size() : 0) +
         (r.has_right() ? rows_.right().lines[r.right].text.size() : 0);
}

// Although const, drawing a changed pair can use up steps of the shared budget, so drawing a row
// again costs again and may then come out without highlights.
Row RowDrawing::drawn(std::size_t index) const {
  const TextRow& row = rows_.rows()[index];
  Row out;
  out.kind = row.kind;
  const auto& left = rows_.left();
  const auto& right = rows_.right();
  // Cells are still made, with empty HTML, so callers can tell present sides and read their
  // numbers.
  if (!draw_html_) {
    if (row.has_left()) out.left = RowCell{{}, row.left + 1};
    if (row.has_right()) out.right = RowCell{{}, row.right + 1};
    return out;
  }
  if (row.kind == RowKind::Changed && row.has_left() && row.has_right()) {
    const SourceLine& l = left.lines[row.left];
    const SourceLine& r = right.lines[row.right];
    auto prepared = highlighted(l.text, r.text, budget_);
    // The plain fallback is passed on as prepared HTML too, so a pair without highlights still
    // gets its ending marks.
    if (!prepared) prepared = std::pair{escape_text(l.text), escape_text(r.text)};
    // When line endings don't count, no other ending is handed over. That turns off the ending
    // names but not the mark for a missing final line break.
    const auto other = [&](LineEnding ending) { return mark_endings_ ? std::optional(ending) : std::nullopt; };
    out.left = RowCell{line_html(left, row.left, true, std::move(prepared->first), other(r.ending)), row.left + 1};
    out.right = RowCell{line_html(right, row.right, true, std::move(prepared->second), other(l.ending)), row.right + 1};
    return out;
  }
  // Unchanged and ignored rows carry no marks, not even for a missing final line break.
  const bool marks = comparison::text::is_change(row.kind);
  if (row.has_left()) out.left = RowCell{line_html(left, row.left, marks, std::nullopt, std::nullopt), row.left + 1};
  if (row.has_right())
    out.right = RowCell{line_html(right, row.right, marks, std::nullopt, std::nullopt), row.right + 1};
  return out;
}

// False for every row when HTML is off; `append_side` then adds nothing.
bool RowDrawing::paired(std::size_t index) const noexcept {
  const TextRow& row = rows_.rows()[index];
  return draw_html_ && row.kind == RowKind::Changed && row.has_left() && row.has_right();
}

// The row must have the side asked for, as its line index is used unchecked.
void RowDrawing::append_side(std::string& out, std::size_t index, bool left_side) const {
  if (!draw_html_) return;
  const TextRow& row = rows_.rows()[index];
  const comparison::text::KeyedSide& side = left_side ? rows_.left() : rows_.right();
  const std::size_t line = left_side ? row.left : row.right;
  const SourceLine& source = side.lines[line];
  append_escaped_text(out, source.text);
  // The same condition as in `line_html` for a row drawn alone; the two must stay in step or a row
  // would look different depending on how it is drawn.
  if (comparison::text::is_change(row.kind) && source.ending == LineEnding::None && line + 1 == side.lines.size())
    out += NO_FINAL_NEWLINE;
}

std::vector<Row> diff_rows_drawn(std::string_view left, std::string_view right,
                                 const domain::TextCompareOptions& options, std::optional<std::string_view> language,
                                 bool draw_html) {
  // Declared before the drawing, which holds a reference to it. Each call starts with a full
  // budget, spent in row order, so the earliest changed pairs are highlighted first.
  TokenBudget budget;
  const RowDrawing drawing(left, right, options, language, draw_html, budget);
  std::vector<Row> rows;
  rows.reserve(drawing.size());
  for (std::size_t i = 0; i < drawing.size(); ++i) rows.push_back(drawing.drawn(i));
  return rows;
}

}  // namespace quorvel::report
