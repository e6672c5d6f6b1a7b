/*
 * Finds a pattern's filter in the generated tables by the hash of its text and unpacks it into a
 * PatternFilter. Rows hold only indexes into tables of bit sets and text spans, which are resolved
 * here.
 */
#include "face/cli/terminal/internal/built_in_filters.hpp"

#include <algorithm>
#include <bit>

namespace quorvel::cli::terminal::textmate {

namespace {

// Clearing the lowest set bit each round visits set bits alone: bit 1 of word 1 becomes byte 65,
// 'A'.
std::bitset<256> bits_of(std::uint32_t index) {
  std::bitset<256> out;
  const std::array<std::uint64_t, 4>& words = built_in::bit_sets[index];
  for (std::size_t w = 0; w < words.size(); ++w)
    for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1)
      out.set(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
  return out;
}

}  // namespace

std::optional<PatternFilter> built_in_filter(std::string_view pattern) {
  FilterKey key = filter_key(pattern);
  auto it = std::lower_bound(built_in::keys.begin(), built_in::keys.end(), key,
                             [](const built_in::KeyRow& row, const FilterKey& k) { return row.key < k; });
  // lower_bound stops at the first key not below the one sought, which may be another pattern's,
  // so equality is checked too.
  if (it == built_in::keys.end() || it->key != key) return std::nullopt;
  const built_in::FilterRow& row = built_in::filters[it->filter];
  PatternFilter f;
  f.first_bytes = bits_of(row.first_bytes);
  f.empty = row.empty;
  f.empty_before = bits_of(row.empty_before);
  f.line_start = row.line_start;
  f.first_bytes_after_word = bits_of(row.first_bytes_after_word);
  f.plain = row.plain;
  f.after_plain = bits_of(row.after_plain);
  f.required.reserve(row.text_count);
  for (std::uint32_t t = row.texts; t < row.texts + row.text_count; ++t) {
    const built_in::TextSpan& span = built_in::text_spans[t];
    f.required.emplace_back(built_in::text_bytes.substr(span.offset, span.size));
  }
  return f;
}

}  // namespace quorvel::cli::terminal::textmate
