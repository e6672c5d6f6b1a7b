/*
 * Turns a written list of ignored columns into ranges and joins those that overlap or touch.
 * parse_columns cuts the list at its commas, column_piece splits a piece at its dash, and
 * column_number reads and checks each number. The first refusal is passed back up unchanged, and
 * the ranges read before it are dropped. Merging is a separate step, as parsing keeps written
 * order and duplicates.
 */
#include "core/text_rules/columns.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::text_rules {
namespace {

constexpr auto list_too_long = "are longer than {} characters";
constexpr std::string_view not_columns =
    "are not columns: write a column or a range of them, such as 7, 1-6, or 73- (from column 73 to the end of the "
    "line), separated by commas";
constexpr std::string_view column_zero = "start at column 0; the first column is 1";
constexpr auto past_highest = "go past column {}";
constexpr auto backwards = "end before they start: column {} comes before column {}";
constexpr std::string_view en_dash = "\u2013";

std::expected<std::uint64_t, std::string> column_number(std::string_view text) {
  text = encodings::trim(text);
  std::uint64_t value = 0;
  // all_of is true for an empty text, so emptiness is tested apart; the missing numbers of "7,"
  // and "-5" arrive here empty.
  const bool digits_only =
      !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits_only) return std::unexpected(std::string(not_columns));
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too big for 64 bits gets the general wording here; 1000001 fits and is refused below.
  if (problem != std::errc() || end != text.data() + text.size()) return std::unexpected(std::string(not_columns));
  if (value == 0) return std::unexpected(std::string(column_zero));
  if (value > highest_column) return std::unexpected(fmt::format(past_highest, highest_column));
  return value;
}

std::expected<ColumnRange, std::string> column_piece(std::string_view piece) {
  const std::size_t hyphen = piece.find('-');
  // npos is the largest size_t, so min picks the dash that comes first and gives npos only when
  // both are missing. "5-6-7" leaves "6-7" as its end, which is not all digits.
  const std::size_t dash = std::min(hyphen, piece.find(en_dash));
  if (dash == std::string_view::npos) {
    const auto column = column_number(piece);
    if (!column) return std::unexpected(column.error());
    return ColumnRange{*column, *column};
  }
  const std::size_t dash_length = dash == hyphen ? 1 : en_dash.size();
  const auto start = column_number(piece.substr(0, dash));
  if (!start) return std::unexpected(start.error());
  const std::string_view after = piece.substr(dash + dash_length);
  if (encodings::trim(after).empty()) return ColumnRange{*start, std::nullopt};
  const auto end = column_number(after);
  if (!end) return std::unexpected(end.error());
  if (*end < *start) return std::unexpected(fmt::format(backwards, *end, *start));
  return ColumnRange{*start, *end};
}

}  // namespace

std::expected<std::vector<ColumnRange>, std::string> parse_columns(std::string_view list) {
  if (encodings::char_count(list, longest_column_list + 1) > longest_column_list)
    return std::unexpected(fmt::format(list_too_long, longest_column_list));
  std::vector<ColumnRange> ranges;
  if (encodings::trim(list).empty()) return ranges;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    const std::string_view piece =
        list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    auto range = column_piece(encodings::trim(piece));
    if (!range) return std::unexpected(std::move(range.error()));
    ranges.push_back(*range);
    if (comma == std::string_view::npos) break;
    // After a trailing comma this equals list.size(), where substr still gives an empty piece to
    // refuse.
    start = comma + 1;
  }
  return ranges;
}

std::vector<ColumnRange> merged_columns(std::vector<ColumnRange> ranges) {
  // With the starts in order, a range can only join the last one in out.
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const ColumnRange& a, const ColumnRange& b) { return a.start < b.start; });
  std::vector<ColumnRange> out;
  for (const ColumnRange& range : ranges) {
    if (!out.empty()) {
      ColumnRange& last = out.back();
      if (!last.end) continue;
      // The + 1 joins neighbours: 1-6 and 7-9 become 1-9, while 8-9 stays apart since 7 < 8.
      if (*last.end + 1 >= range.start) {
        last.end = range.end ? std::optional(std::max(*last.end, *range.end)) : std::nullopt;
        continue;
      }
    }
    out.push_back(range);
  }
  return out;
}

}  // namespace quorvel::comparison::text_rules
