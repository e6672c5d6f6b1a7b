/*
 * Finds the end of an unquoted field with SSE2 compares, then goes byte by byte through a tail
 * shorter than one block. Both loops advance the same offset, so the tail resumes where the blocks
 * stopped.
 */
#include "formats/csv/field_end.hpp"

#include <emmintrin.h>

namespace quorvel::comparison::csv {

std::size_t unquoted_field_end(std::string_view text, std::size_t from, char delimiter) noexcept {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t end = from;
  // Sixteen bytes at a time: most fields end within the first block.
  const __m128i delimiters = _mm_set1_epi8(delimiter);
  const __m128i line_feeds = _mm_set1_epi8('\n');
  const __m128i returns = _mm_set1_epi8('\r');
  while (end + 16 <= size) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + end));
    const __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, delimiters), _mm_cmpeq_epi8(block, line_feeds)),
                                       _mm_cmpeq_epi8(block, returns));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found));
    // Bit i of the mask stands for byte i of the block, so a mask of binary 101000 gives 3, the
    // first match. The zero test must come first because the builtin is undefined for 0.
    if (mask != 0) return end + static_cast<std::size_t>(__builtin_ctz(mask));
    end += 16;
  }
  for (; end < size; ++end) {
    const char c = data[end];
    if (c == delimiter || c == '\n' || c == '\r') break;
  }
  return end;
}

}  // namespace quorvel::comparison::csv
