#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quorvel::comparison::rar {

// The CRC-32 of zlib and RAR (reflected, polynomial 0xEDB88320), continued from `crc`.
std::uint32_t crc32(std::uint32_t crc, std::span<const char> bytes) noexcept;

// BLAKE2sp with a 32-byte digest, fed in pieces.
class Blake2sp {
 public:
  Blake2sp();
  void update(std::span<const char> bytes);
  std::array<std::uint8_t, 32> finish();

 private:
  struct State {
    std::array<std::uint32_t, 8> h{};
    std::array<std::uint8_t, 64> buffer{};
    std::size_t held = 0;
    std::uint64_t counter = 0;
  };
  std::array<State, 8> leaves_;
  State root_;
  std::uint64_t fed_ = 0;  // bytes given to the leaves, to pick the leaf of the next block
};

}  // namespace quorvel::comparison::rar
