/*
 * Checks the paired hasher against known digests and against `sha256_hex`, with random data cut
 * into random pieces. The generator's seed is fixed, so a failing round can be repeated.
 */
#include "base/encodings/sha256_pair.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quorvel::encodings {
namespace {

std::string random_bytes(std::mt19937& rng, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

TEST(Sha256Pair, KnownDigests) {
  Sha256Pair pair;
  pair.update(0, "abc");
  EXPECT_EQ(hex(pair.finish(0)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Lane 1 was never fed, so this is the digest of no bytes.
  EXPECT_EQ(hex(pair.finish(1)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Every length near the block edges, fed in pieces of every kind, one lane alone and both together.
TEST(Sha256Pair, MatchesOneDigestAtATime) {
  std::mt19937 rng(7);
  Sha256Pair pair;
  for (int round = 0; round < 400; ++round) {
    // The first 200 rounds give lane 0 each length from 0 to 199, crossing the limit between one
    // and two padding blocks; later rounds use long inputs.
    const std::size_t sizes[2] = {round < 200 ? static_cast<std::size_t>(round) : rng() % 300'000, rng() % 5'000};
    const std::string data[2] = {random_bytes(rng, sizes[0]), random_bytes(rng, sizes[1])};
    pair.restart(0);
    pair.restart(1);
    std::string_view left[2] = {data[0], data[1]};
    while (!left[0].empty() || !left[1].empty()) {
      std::string_view pieces[2];
      for (int l = 0; l < 2; ++l) {
        // About a third of the pieces stay below 70 bytes, to leave blocks partly filled.
        const std::size_t n = std::min<std::size_t>(left[l].size(), rng() % 3 == 0 ? rng() % 70 : rng() % 100'000);
        pieces[l] = left[l].substr(0, n);
        left[l].remove_prefix(n);
      }
      if (rng() % 2 == 0) {
        pair.update_both(pieces[0], pieces[1]);
        EXPECT_TRUE(pieces[0].size() < 64 || pieces[1].size() < 64);
      }
      // Feeds what `update_both` left, or the whole pieces when it was skipped.
      pair.update(0, pieces[0]);
      pair.update(1, pieces[1]);
    }
    for (int l = 0; l < 2; ++l) EXPECT_EQ(hex(pair.finish(l)), sha256_hex(data[l])) << round << " " << l;
  }
}

}  // namespace
}  // namespace quorvel::encodings
