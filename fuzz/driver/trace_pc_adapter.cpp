// Feeds GCC's coverage hooks to libFuzzer's engine.
//
// GCC instruments each basic block with a call to __sanitizer_cov_trace_pc(), which the engine of
// LLVM 14 no longer serves. Here every block's return address is hashed into one table of 8-bit
// counters that is handed to the engine as if the compiler had made it ("inline 8-bit counters"),
// with a table of stand-in PCs of the same size so that the engine can count coverage. GCC's
// comparison hooks (-fsanitize-coverage=trace-cmp) are the engine's own, except the floating-point
// ones, which it lacks.

#include <cstddef>
#include <cstdint>

extern "C" {
void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
void __sanitizer_cov_pcs_init(const std::uintptr_t* pcs_begin, const std::uintptr_t* pcs_end);
}

namespace {

// About five slots per instrumented block of the largest target (27,000 blocks), so that about one
// block in ten shares its counter; a larger table costs more than it gains in runs a second.
constexpr unsigned counter_bits = 17;
constexpr std::size_t counter_count = std::size_t{1} << counter_bits;

alignas(64) std::uint8_t counters[counter_count];
// Pairs of (PC, flags); a stand-in PC per slot, no slot marked as a function entry.
std::uintptr_t pc_table[2 * counter_count];

__attribute__((constructor)) void register_counters() {
  for (std::size_t i = 0; i < counter_count; ++i) pc_table[2 * i] = i + 1;
  __sanitizer_cov_8bit_counters_init(counters, counters + counter_count);
  __sanitizer_cov_pcs_init(pc_table, pc_table + 2 * counter_count);
}

}  // namespace

extern "C" {

__attribute__((no_sanitize_coverage, no_sanitize_address, no_sanitize_undefined)) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  // Fibonacci hashing spreads neighbouring blocks over the whole table.
  const std::size_t slot = static_cast<std::size_t>((pc * 0x9E3779B97F4A7C15ull) >> (64 - counter_bits));
  ++counters[slot];
}

__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}

}  // extern "C"
