#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engines/text/edit_operation.hpp"
#include "formats/domain/line_difference.hpp"
#include "formats/domain/text_options.hpp"
#include "base/encodings/byte_range.hpp"

namespace quorvel::comparison::text {

// Numbers the token texts of the two lines of one changed pair: equal texts, equal numbers, in
// order of first appearance.
class TokenTable {
 public:
  LineId id_of(std::string_view text);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept;
  };
  std::unordered_map<std::string, LineId, Hash, std::equal_to<>> ids_;
};

// The kept tokens of a line in order: each token's byte range in the line and its number.
struct ComparedTokens {
  std::vector<encodings::ByteRange> ranges;
  std::vector<LineId> ids;
};

// Cuts a line into tokens (runs of word characters, runs of white space, single other
// characters; characters in `ignored` belong to none and do not end a run) and numbers them under
// the switches, so that a diff of two lines' numbers finds their changed tokens. Punctuation,
// leading, trailing or all white space are left out as the switches say; typography, white space
// runs and case are evened out.
ComparedTokens compared_tokens(std::string_view line, std::span<const encodings::ByteRange> ignored,
                               const domain::TextCompareOptions& options, TokenTable& table);

// The changed byte ranges of a line (ascending, not overlapping) without their ignored parts, as
// columns: UTF-16 code units from 1, the end one past the last character.
std::vector<domain::ColumnSpan> column_spans(std::string_view line, std::span<const encodings::ByteRange> changed,
                                             std::span<const encodings::ByteRange> ignored);

}  // namespace quorvel::comparison::text
