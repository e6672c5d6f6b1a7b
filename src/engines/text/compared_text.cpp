/*
 * Settles whether a token difference counts with two binary searches, first over the changed
 * lines, then over the removed ranges, turning columns into offsets only once a changed line is
 * found.
 */
#include "engines/text/compared_text.hpp"

#include <algorithm>

namespace quorvel::comparison::text {

bool on_compared_text(const TokenPlace& token, Offsets& offsets, std::span<const std::size_t> changed_lines,
                      std::span<const encodings::ByteRange> removed) {
  // A token that ends at the start of a later line does not reach into that line.
  const std::size_t last_line =
      token.end_column == 1 && token.end_line > token.start_line ? token.end_line - 1 : token.end_line;
  const auto changed = std::lower_bound(changed_lines.begin(), changed_lines.end(), token.start_line);
  if (changed == changed_lines.end() || *changed > last_line) return false;

  const std::size_t start = offsets.at(token.start_line, token.start_column);
  const std::size_t end = offsets.at(token.end_line, token.end_column);
  if (start >= end) return true;
  // Only the last range starting at or before the token is tested, so the ranges must not overlap.
  // With 5 to 8 removed, a token at 6 to 7 is dropped.
  const auto after = std::upper_bound(removed.begin(), removed.end(), start,
                                      [](std::size_t s, const encodings::ByteRange& r) { return s < r.start; });
  if (after == removed.begin()) return true;
  const encodings::ByteRange& range = *(after - 1);
  return start >= range.end || end > range.end;
}

}  // namespace quorvel::comparison::text
