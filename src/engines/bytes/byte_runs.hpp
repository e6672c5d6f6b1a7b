#pragma once

#include <cstddef>

namespace quorvel::comparison::bytes {

// Runs of two spans of `count` bytes compared position by position. Each reads 64 bytes a step
// first: the alignment walks both whole files with them, and a narrower step leaves the memory's
// bandwidth unused.

// The length of the equal run at the start of the spans.
std::size_t equal_prefix(const unsigned char* a, const unsigned char* b, std::size_t count) noexcept;
// The length of the equal run at the end of the spans that end at a_end and b_end.
std::size_t equal_suffix(const unsigned char* a_end, const unsigned char* b_end, std::size_t count) noexcept;
// The length of the run of differing positions at the start of the spans.
std::size_t differing_prefix(const unsigned char* a, const unsigned char* b, std::size_t count) noexcept;
// How many positions of the spans differ.
std::size_t differing_count(const unsigned char* a, const unsigned char* b, std::size_t count) noexcept;

}  // namespace quorvel::comparison::bytes
