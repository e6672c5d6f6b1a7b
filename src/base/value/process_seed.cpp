#include "base/value/process_seed.hpp"

#include <chrono>
#include <random>

namespace quorvel::value {

std::uint64_t process_seed() noexcept {
  static const std::uint64_t seed = [] {
    const auto clock = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device device;
      return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ clock;
    } catch (...) {
      return clock;  // no entropy source: the clock still differs between runs
    }
  }();
  return seed;
}

}  // namespace quorvel::value
