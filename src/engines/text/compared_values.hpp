#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/text/lines.hpp"
#include "core/text_rules/text_rules.hpp"
#include "base/encodings/byte_range.hpp"

namespace quorvel::comparison::text {

using encodings::ByteRange;

// What a text is compared by: for each line, the value compared, or none when the line takes no
// part; and the stretches of the text taken out (sorted, merged where they overlap or touch).
// The values are kept one after another in one buffer, so that a text of a million lines costs
// no allocation per line.
struct ComparedValues {
  // Where a line's value lies in `storage`; `start` is `absent` for a line that takes no part.
  struct Span {
    std::size_t start = 0;
    std::size_t length = 0;
  };
  static constexpr std::size_t absent = static_cast<std::size_t>(-1);

  std::string storage;
  std::vector<Span> spans;  // one per line
  std::vector<ByteRange> removed;

  std::size_t size() const noexcept { return spans.size(); }
  // The value of the line at `index` (from 0), or none when it takes no part; a view into `storage`.
  std::optional<std::string_view> value(std::size_t index) const {
    const Span& span = spans[index];
    if (span.start == absent) return std::nullopt;
    return std::string_view(storage).substr(span.start, span.length);
  }
};

// The compared value of every line of `text` (its lines as `split_lines` gives them): with the
// comments, ignore-rule matches and ignored columns of `rules` taken out, then normalised by the
// switches. A line that a lines rule matches, or that the rules leave blank, has no value.
ComparedValues compared_values(std::string_view text, std::span<const SourceLine> lines,
                               const text_rules::TextRules& rules);

// The bodies of YAML block scalars (the lines after a "key: |" or "- >" header that are indented
// deeper than it), so that a "#" inside one is not taken for a comment.
std::vector<ByteRange> yaml_block_scalars(std::string_view text);

}  // namespace quorvel::comparison::text
