/*
 * Checks the four run functions against plain loops that go one byte at a time. One helper runs
 * all four on a pair of vectors, first for each place of a single difference and then for random
 * pairs. The plain loops are bounded by the size of `a` alone, so both vectors must have the same
 * length.
 */
#include "engines/bytes/byte_runs.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quorvel::comparison::bytes {
namespace {

std::size_t naive_equal_prefix(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  std::size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  return i;
}

std::size_t naive_equal_suffix(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  std::size_t i = 0;
  while (i < a.size() && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return i;
}

std::size_t naive_differing_prefix(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  std::size_t i = 0;
  while (i < a.size() && a[i] != b[i]) ++i;
  return i;
}

std::size_t naive_differing_count(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i] ? 1 : 0;
  return count;
}

void expect_runs(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, const std::string& what) {
  const std::size_t n = a.size();
  EXPECT_EQ(equal_prefix(a.data(), b.data(), n), naive_equal_prefix(a, b)) << what;
  EXPECT_EQ(equal_suffix(a.data() + n, b.data() + n, n), naive_equal_suffix(a, b)) << what;
  EXPECT_EQ(differing_prefix(a.data(), b.data(), n), naive_differing_prefix(a, b)) << what;
  EXPECT_EQ(differing_count(a.data(), b.data(), n), naive_differing_count(a, b)) << what;
}

// Every length across two 64-byte steps, with one differing byte at every place, then none.
TEST(ByteRuns, OneDifferenceAtEveryPlace) {
  // Up to three whole steps of 64 bytes, followed by every possible remainder, so the 8-byte and
  // single-byte loops are also entered at each length.
  for (std::size_t n = 0; n <= 200; ++n) {
    std::vector<unsigned char> a(n, 0x5A);
    expect_runs(a, a, "equal " + std::to_string(n));
    for (std::size_t at = 0; at < n; ++at) {
      std::vector<unsigned char> b = a;
      // Flips only the top bit of the byte, so a bit index must be rounded down to its byte: in
      // byte 3 the first set bit is 31, and 31 >> 3 = 3.
      b[at] ^= 0x80;
      expect_runs(a, b, std::to_string(n) + " at " + std::to_string(at));
    }
  }
}

// Random pairs whose bytes differ at random rates, the counts far past what a byte's sum holds.
TEST(ByteRuns, RandomPairs) {
  // A fixed seed, so a failing round can be run again.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 1200)(random);
    const double rate = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    std::vector<unsigned char> a(n);
    std::vector<unsigned char> b(n);
    for (std::size_t i = 0; i < n; ++i) {
      a[i] = static_cast<unsigned char>(random());
      // Adding one always changes the byte, as 0xFF wraps to 0x00.
      b[i] = std::bernoulli_distribution(rate)(random) ? static_cast<unsigned char>(a[i] + 1) : a[i];
    }
    expect_runs(a, b, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace quorvel::comparison::bytes
