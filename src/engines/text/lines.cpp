/*
 * Finds where lines end in a text and builds line tables, previews and byte offsets on top of
 * that. One scan over the breaks serves the ending counts, the packed line table and the line
 * starts used for position lookup, so all three agree on what ends a line. The table runs the scan
 * twice, first to count and then to fill. Offset lookup keeps the last position it reached, so its
 * calls change shared state.
 */
#include "engines/text/lines.hpp"

#include <fmt/format.h>

#include <cstring>

#include "base/file_io/huge_pages.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::text {

using domain::LineEnding;

std::string_view ending_characters(LineEnding ending) noexcept {
  switch (ending) {
    case LineEnding::Lf: return "\n";
    case LineEnding::Crlf: return "\r\n";
    case LineEnding::Cr: return "\r";
    case LineEnding::None: break;
  }
  return {};
}

namespace {

constexpr std::size_t preview_characters = 160;
constexpr std::size_t likeness_characters = 320;
constexpr auto no_newline_preview = "{} (no newline at end of file)";
constexpr auto newline_preview = "{} (newline at end of file)";

// Calls `visit(end, ending)` for every line break, with the offset where its line's text ends.
// Line feeds and carriage returns are each found with memchr; a text without carriage returns
// looks for one only once.
template <typename Visit>
void for_each_break(std::string_view text, Visit&& visit) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  const auto find = [&](char byte, std::size_t from) {
    const void* found = from < size ? std::memchr(data + from, byte, size - from) : nullptr;
    return found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - data);
  };
  // Each offset holds the first break of its kind not yet visited, or the text's size when none is
  // left. For "a\r\nb\rc\n" the visits are 1 as CRLF, 4 as CR and 6 as LF.
  std::size_t next_lf = find('\n', 0);
  std::size_t next_cr = find('\r', 0);
  while (next_lf < size || next_cr < size) {
    if (next_lf < next_cr) {
      visit(next_lf, LineEnding::Lf);
      // The range check matters for a text ending in a carriage return: there next_cr + 1 equals
      // size, which is also next_lf's "none left" value, and it would pass for CRLF.
      next_lf = find('\n', next_lf + 1);
    } else if (next_lf < size && next_cr + 1 == next_lf) {
      visit(next_cr, LineEnding::Crlf);
      next_lf = find('\n', next_lf + 1);
      next_cr = find('\r', next_cr + 1);
    } else {
      visit(next_cr, LineEnding::Cr);
      next_cr = find('\r', next_cr + 1);
    }
  }
}

}  // namespace

EndingCounts ending_counts(std::string_view text) noexcept {
  EndingCounts counts;
  for_each_break(text, [&](std::size_t, LineEnding ending) {
    if (ending == LineEnding::Lf) ++counts.lf;
    if (ending == LineEnding::Crlf) ++counts.crlf;
    if (ending == LineEnding::Cr) ++counts.cr;
  });
  counts.last_line_unterminated = !text.empty() && text.back() != '\n' && text.back() != '\r';
  return counts;
}

LineTable::LineTable(std::string_view text) : text_(text) {
  const EndingCounts counts = ending_counts(text);
  file_io::reserve_on_huge_pages(packed_, counts.lf + counts.crlf + counts.cr + (counts.last_line_unterminated ? 1 : 0));
  std::uint64_t start = 0;
  for_each_break(text, [&](std::size_t end, LineEnding ending) {
    // The low two bits hold the ending and the rest the line's start, so ending values must stay
    // within 0 to 3.
    packed_.push_back(start << 2 | static_cast<std::uint64_t>(ending));
    start = end + ending_length(ending);
  });
  // Only text after the last break adds a line here: "a\n" gives one line, "a\nb" two, and an
  // empty text none.
  if (start < text.size()) packed_.push_back(start << 2 | static_cast<std::uint64_t>(LineEnding::None));
}

std::vector<SourceLine> LineTable::all() const {
  std::vector<SourceLine> lines;
  file_io::reserve_on_huge_pages(lines, size());
  for (std::size_t i = 0; i < size(); ++i) lines.push_back((*this)[i]);
  return lines;
}

std::vector<SourceLine> split_lines(std::string_view text) { return LineTable(text).all(); }

std::string final_newline_preview(bool ignore_line_order, const SourceLine& line) {
  const bool missing = line.ending == LineEnding::None;
  if (ignore_line_order) return missing ? "no newline at end of file" : "newline at end of file";
  const std::size_t end = encodings::prefix_length(line.text, preview_characters);
  const std::string_view shown = line.text.substr(0, end);
  return missing ? fmt::format(no_newline_preview, shown) : fmt::format(newline_preview, shown);
}

std::vector<char32_t> leading_characters(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < text.size() && out.size() < likeness_characters;) {
    const encodings::CharacterAt c = encodings::character_at(text, pos);
    out.push_back(c.code_point);
    pos += c.length;
  }
  return out;
}

Offsets::Offsets(std::string_view text) : text_(text) {
  // Unlike the line table, this also has a start after a final break: "a\n" gives 0 and 2.
  line_starts_.push_back(0);
  for_each_break(text,
                 [&](std::size_t end, LineEnding ending) { line_starts_.push_back(end + ending_length(ending)); });
}

std::size_t Offsets::at(std::size_t line, std::size_t column) {
  if (line == 0) line = 1;
  if (line - 1 >= line_starts_.size()) return text_.size();
  std::size_t pos = line_starts_[line - 1];
  std::size_t current = 1;
  // Rising columns on one line continue from the last stop; a smaller column walks again from the
  // line's start.
  if (line == cached_line_ && column >= cached_column_) {
    pos = cached_offset_;
    current = cached_column_;
  }
  while (pos < text_.size() && current < column) {
    const encodings::CharacterAt c = encodings::character_at(text_, pos);
    // Columns count UTF-16 units, so a character above 0xFFFF moves from column 1 to 3.
    current += c.code_point > 0xFFFF ? 2 : 1;
    pos += c.length;
  }
  if (pos >= text_.size()) return text_.size();
  cached_line_ = line;
  // Stores the column reached, which can be one past the one asked for, so that it matches the
  // stored offset.
  cached_column_ = current;
  cached_offset_ = pos;
  return pos;
}

}  // namespace quorvel::comparison::text
