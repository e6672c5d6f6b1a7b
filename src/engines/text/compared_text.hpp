#pragma once

#include <cstddef>
#include <span>

#include "engines/text/lines.hpp"
#include "base/encodings/byte_range.hpp"

namespace quorvel::comparison::text {

// Where a token that only one side has stands: lines from 1, columns from 1 in UTF-16 code units,
// the end being the position just after the token.
struct TokenPlace {
  std::size_t start_line = 0;
  std::size_t start_column = 0;
  std::size_t end_line = 0;
  std::size_t end_column = 0;
};

// Whether a token difference stands on compared text of its side, so that the syntax analysis
// keeps it: it touches one of the side's changed lines (`changed_lines`, ascending), and it does
// not begin inside text the rules took out (`removed`, the side's sorted removed ranges) unless
// it reaches past that stretch. `offsets` is built from the side's text.
bool on_compared_text(const TokenPlace& token, Offsets& offsets, std::span<const std::size_t> changed_lines,
                      std::span<const encodings::ByteRange> removed);

}  // namespace quorvel::comparison::text
