#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comparison/text/lines.hpp"
#include "comparison/text_rules/text_rules.hpp"
#include "encodings/byte_range.hpp"

namespace quorvel::comparison::text {

using encodings::ByteRange;

// What a text is compared by: for each line, the value compared, or none when the line takes no
// part; and the stretches of the text taken out (sorted, merged where they overlap or touch).
struct ComparedValues {
  std::vector<std::optional<std::string>> values;
  std::vector<ByteRange> removed;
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
