/*
 * Detects the widest supported vector level on first use and keeps it for later calls; processors
 * outside the x86 family get the portable level.
 */
#include "base/encodings/internal/simd_level.hpp"

namespace quorvel::encodings {
namespace {

SimdLevel detect_simd_level() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
  if (__builtin_cpu_supports("sse4.2")) return SimdLevel::Sse42;
#endif
  return SimdLevel::Portable;
}

}  // namespace

SimdLevel best_simd_level() noexcept {
  static const SimdLevel level = detect_simd_level();
  return level;
}

// Relies on the enumerators being declared from narrowest to widest, so that a supported level
// implies those below it.
bool simd_level_supported(SimdLevel level) noexcept { return level <= best_simd_level(); }

std::string_view simd_level_name(SimdLevel level) noexcept {
  switch (level) {
    case SimdLevel::Avx2: return "AVX2";
    case SimdLevel::Sse42: return "SSE4.2";
    case SimdLevel::Portable: break;
  }
  return "portable";
}

}  // namespace quorvel::encodings
