#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/text/edit_operation.hpp"
#include "engines/text/lines.hpp"
#include "engines/text/pending_line.hpp"
#include "core/text_numbers/number.hpp"
#include "core/text_rules/text_rules.hpp"
#include "base/encodings/byte_range.hpp"
#include "base/encodings/replaced_stretches.hpp"

namespace quorvel::comparison::text {

// Lines asked for at once are polled for cancellation this often.
inline constexpr std::size_t PENDING_LINES_POLL = 4096;

// One text of a line comparison, prepared once: its lines, what each is compared by, and what the
// rules took out. A compared position is an index into `values` and `kept`.
struct Side {
  // The text after its byte-order mark; borrowed from the caller.
  std::string_view text;
  bool byte_order_mark = false;
  LineTable lines;
  // The lines' values, each followed by a line feed when the line has a line break; lines that
  // rules leave out entirely stand as empty lines when rules take text out, else not at all.
  std::string compared_text;
  // Stretches of `text` left out of the comparison, sorted; empty when nothing is ignored.
  std::vector<encodings::ByteRange> ignored_ranges;
  // The compared value of compared position p with its ending text: a stretch of `text` where
  // nothing changed it, else held by the side.
  std::string_view value(std::size_t p) const noexcept {
    if (!values_.empty()) return values_[p];
    if (last_value_ && p + 1 == count_) return *last_value_;
    const SourceLine line = lines[line_of(p)];
    return {text.data() + line.offset, line.text.size() + ending_length(line.ending)};
  }
  // Compared positions.
  std::size_t compared_count() const noexcept { return count_; }
  // Every compared value in a list, for readers that want them all at once.
  std::vector<std::string_view> all_values() const;
  // Under a number tolerance, per compared line: the value with its numbers taken out, and its
  // numbers. Empty without one.
  std::vector<std::string> values_without_numbers;
  std::vector<std::vector<text_numbers::Number>> numbers;
  // Per compared position, the 0-based index of its line in `lines`, ascending; empty when every
  // line is compared, position p then being line p. Read it through `line_of`.
  std::vector<std::size_t> kept;

  std::size_t line_of(std::size_t position) const noexcept { return kept.empty() ? position : kept[position]; }
  // The line of each compared position, in full.
  std::vector<std::size_t> kept_lines() const;

  // Drops a leading UTF-8 byte-order mark, cuts the text into lines and works out each line's
  // compared value under the rules. `other` (the other side's text) only decides the ending a
  // last line without a line break is compared with. `replaced` tells what the U+FFFD of a line
  // stood for (offsets into `text`), so that lines decoded from different bytes differ.
  static Side prepare(std::string_view text, std::string_view other, const text_rules::TextRules& rules,
                      std::span<const encodings::ReplacedStretch> replaced = {}, bool keep_compared_text = true);

  // Whether `prepare` reads no more of the rules than their options (no patterns, comments or
  // other value changes), so that both sides can be prepared at once.
  static bool reads_only_options(const text_rules::TextRules& rules);

  // The pending lines of the compared positions [first, end), each given `insert_position`; none
  // when the cancel check answers stop (asked before the first line and every 4,096th).
  std::optional<std::vector<PendingLine>> pending_lines(std::size_t first, std::size_t end,
                                                        std::size_t insert_position, const CancelCheck& cancel) const;

  // Where a line of the other side goes that stands before compared position `position` of this
  // side: that position's line index, or the number of lines past the last compared position.
  std::size_t insert_position_at(std::size_t position) const noexcept {
    return position < count_ ? line_of(position) : lines.size();
  }

 private:
  // The compared values when some are not their line with its own ending, a view of `text`;
  // else empty, the values being read off the lines (all but a last one held in `last_value_`).
  std::vector<std::string_view> values_;
  std::optional<std::string_view> last_value_;
  std::size_t count_ = 0;
  // Compared values that are not stretches of `text`, one after another; behind a pointer so that
  // moving the side keeps the views into it valid.
  std::unique_ptr<std::string> owned_values_;
};

}  // namespace quorvel::comparison::text
