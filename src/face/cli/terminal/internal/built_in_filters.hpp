#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "face/cli/terminal/internal/pattern_filter.hpp"

// The filters of every pattern text of the built-in grammars, as searched (\A and \G switched off
// or not), read at build time by cmake/filter_table.cpp with pattern_filter: a program takes them
// from here instead of reading its patterns again on every run.
namespace quorvel::cli::terminal::textmate {

// The reading of `pattern` with its required texts, when the table holds the text.
std::optional<PatternFilter> built_in_filter(std::string_view pattern);

// The tables, generated.
namespace built_in {

struct FilterRow {
  std::uint32_t first_bytes;  // into bit_sets, as are the next three
  std::uint32_t empty_before;
  std::uint32_t first_bytes_after_word;
  std::uint32_t after_plain;
  std::uint32_t texts;  // the first of its required texts, into text_spans
  std::uint32_t text_count;
  bool empty;
  bool line_start;
  bool plain;
};

struct TextSpan {
  std::uint32_t offset;  // into text_bytes
  std::uint32_t size;
};

struct KeyRow {
  FilterKey key;
  std::uint32_t filter;  // into filters
};

extern const std::span<const std::array<std::uint64_t, 4>> bit_sets;
extern const std::span<const FilterRow> filters;
extern const std::span<const TextSpan> text_spans;
extern const std::string_view text_bytes;
extern const std::span<const KeyRow> keys;  // in the order of their keys

}  // namespace built_in

}  // namespace quorvel::cli::terminal::textmate
