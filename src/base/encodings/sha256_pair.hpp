#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/encodings/sha256.hpp"

namespace quorvel::encodings {

// Two SHA-256 digests fed side by side, each in a lane of its own. With the processor's SHA
// instructions the blocks both lanes have are compressed together: one digest's rounds wait on
// each other, so two interleaved take about two thirds of the time of one after the other.
// Without them each lane is an ordinary `Sha256`.
class Sha256Pair {
 public:
  Sha256Pair();
  ~Sha256Pair();
  Sha256Pair(const Sha256Pair&) = delete;
  Sha256Pair& operator=(const Sha256Pair&) = delete;

  // Begins a new digest in lane 0 or 1.
  void restart(int lane);
  void update(int lane, std::string_view bytes);
  // Feeds both lanes together from the two views as far as both have bytes, whole blocks at a
  // time, and drops what was fed from the views: after it one view holds fewer than 64 bytes.
  void update_both(std::string_view& first, std::string_view& second);
  // The digest of everything fed to the lane since it began.
  Sha256Bytes finish(int lane);

 private:
  struct Lane {
    std::array<std::uint32_t, 8> state{};
    std::uint64_t length = 0;
    std::array<unsigned char, 64> tail{};
    std::size_t held = 0;  // bytes in `tail`
    std::unique_ptr<Sha256> fallback;
  };
  // Tops up the lane's held bytes from the view, and compresses them once they make a block.
  void fill_tail(Lane& lane, std::string_view& bytes);

  std::array<Lane, 2> lanes_;
  bool instructions_;
};

}  // namespace quorvel::encodings
