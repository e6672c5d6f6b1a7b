#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvel::encodings {

// The instruction sets the vectorised text routines are built for, from the plainest up. Every
// routine runs the best level the processor has; the tests run each level the processor has
// against the plain one.
enum class SimdLevel : std::uint8_t { Portable, Sse42, Avx2 };

SimdLevel best_simd_level() noexcept;
bool simd_level_supported(SimdLevel level) noexcept;
std::string_view simd_level_name(SimdLevel level) noexcept;

// valid_utf8_prefix with the validator of one level (which the processor must have).
std::size_t valid_utf8_prefix_at(SimdLevel level, std::string_view bytes) noexcept;

// The plain validator, one character at a time: the end of the valid UTF-8 that starts at pos.
std::size_t plain_valid_utf8_end(std::string_view bytes, std::size_t pos) noexcept;

}  // namespace quorvel::encodings
