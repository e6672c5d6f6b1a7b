/*
 * Holds the fast paths of the block index to their plain counterparts: hash_four and hash_blocks
 * must give what hash_more gives, and a table filled by insert_all must answer find as one filled
 * by single inserts does. The larger block counts lie past 65'536, from where on the work is split
 * over threads. Inputs are computed from the index, so they are the same on each run.
 */
#include "engines/bytes/anchor_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::comparison::bytes {
namespace {

TEST(AnchorIndex, FourLanesHashAsOneByteAtATime) {
  std::string bytes(4 * 80, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 167 + 13) & 0xFF);
  // At counts 6 and 7 this byte goes through the one-byte tail, from 8 on through the second place
  // of a four-byte step.
  bytes[5] = '\xFF';
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t count = 0; count <= 80; ++count) {
    const unsigned char* const starts[4] = {data, data + 80, data + 160, data + 240};
    // Lanes that start from different hashes show that the hash carried in is kept and that no
    // lane takes another's.
    std::uint64_t hashes[4] = {0, 1, 2, 3};
    hash_four(starts, count, hashes);
    for (std::size_t lane = 0; lane < 4; ++lane)
      EXPECT_EQ(hashes[lane], hash_more(lane, starts[lane], count)) << count << " bytes, lane " << lane;
  }
}

TEST(AnchorIndex, BlocksHashedTogetherHashAsOneByOne) {
  // Counts below and past the one from which threads share the work, and runs not a multiple of four.
  for (const std::uint64_t blocks : {std::uint64_t{7}, std::uint64_t{70'003}}) {
    // 33 is 8 × 4 + 1, so each block ends in the one-byte tail. 70'003 blocks make three runs of
    // 17'500 and a last one of 17'503, which leaves three blocks over from the groups of four.
    constexpr std::uint64_t block = 33;
    std::string bytes(static_cast<std::size_t>(blocks * block), '\0');
    // Without i / 977 the bytes would repeat every 256, and blocks 256 apart would hash alike even
    // if swapped.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::vector<std::uint64_t> hashes(static_cast<std::size_t>(blocks), 0);
    hash_blocks(data, block, blocks, hashes.data());
    for (std::uint64_t i = 0; i < blocks; ++i)
      ASSERT_EQ(hashes[i], hash_more(0, data + i * block, block)) << "block " << i << " of " << blocks;
  }
}

TEST(AnchorIndex, AHashMetTwiceFindsNothing) {
  AnchorIndex index(4);
  index.insert(10, 0);
  index.insert(20, 1);
  index.insert(10, 2);
  EXPECT_EQ(index.find(20), std::optional<std::uint32_t>(1));
  EXPECT_EQ(index.find(10), std::nullopt);
  EXPECT_EQ(index.find(30), std::nullopt);
}

TEST(AnchorIndex, AllInsertedAtOnceFindAsInsertedOneByOne) {
  // Counts below and past the one from which threads fill the table, with hashes met once, twice
  // and three times, and hashes of no block.
  for (const std::uint64_t blocks : {std::uint64_t{1'000}, std::uint64_t{200'003}}) {
    std::vector<std::uint64_t> hashes(static_cast<std::size_t>(blocks));
    // Every seventh block takes one of the five hashes 0 to 4, each met many times. Among the
    // rest, blocks 3 and 4 share mix(3) while block 5 has mix(4) to itself.
    for (std::uint64_t i = 0; i < blocks; ++i) hashes[i] = i % 7 == 0 ? (i / 7) % 5 : mix(i / 3 * 3 + (i % 3 == 2));
    AnchorIndex one_by_one(blocks);
    for (std::uint64_t i = 0; i < blocks; ++i) one_by_one.insert(hashes[i], static_cast<std::uint32_t>(i));
    AnchorIndex at_once(blocks);
    at_once.insert_all(hashes.data(), blocks);
    for (std::uint64_t i = 0; i < blocks; ++i) {
      ASSERT_EQ(at_once.find(hashes[i]), one_by_one.find(hashes[i])) << "block " << i << " of " << blocks;
      ASSERT_EQ(at_once.find(hashes[i] + 1), one_by_one.find(hashes[i] + 1)) << "block " << i << " of " << blocks;
    }
  }
}

// Blocks crowded just before where the table's quarters start and where it ends, so that their
// searches run on into the next quarter or around the end, some of them met twice.
TEST(AnchorIndex, AllInsertedAtOnceAcrossTheQuartersFindAsInsertedOneByOne) {
  constexpr std::uint64_t blocks = 200'000;
  // Must stay equal to what slot_count gives, here 300'001, or the homes computed below miss the
  // real quarter boundaries.
  const std::uint64_t slots = blocks + blocks / 2 + 1;
  const auto home = [&](std::uint64_t hash) {
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::uint64_t>((static_cast<Wide>(mix(hash)) * slots) >> 64);
  };
  std::vector<std::uint64_t> hashes;
  std::uint64_t candidate = 1;
  for (std::uint64_t quarter = 1; quarter <= 4; ++quarter) {
    const std::uint64_t boundary = slots * quarter / 4;
    for (int found = 0; found < 60; ++candidate) {
      const std::uint64_t at = home(candidate);
      // Keeps homes from 24 slots before the boundary up to the boundary itself. 60 different
      // hashes cannot fit in those 25 slots, so some searches must cross it.
      if (at + 24 < boundary || at > boundary || at >= slots) continue;
      hashes.push_back(candidate);
      if (found % 5 == 0) hashes.push_back(candidate);
      ++found;
    }
  }
  // The crowded hashes come first, as blocks 0 to 287; the filler brings the count past the one
  // where threads take over.
  for (std::uint64_t i = 0; hashes.size() < blocks; ++i) hashes.push_back(mix(i) ^ 0x5555);
  AnchorIndex one_by_one(blocks);
  for (std::uint64_t i = 0; i < blocks; ++i) one_by_one.insert(hashes[i], static_cast<std::uint32_t>(i));
  AnchorIndex at_once(blocks);
  at_once.insert_all(hashes.data(), blocks);
  for (std::uint64_t i = 0; i < blocks; ++i) {
    ASSERT_EQ(at_once.find(hashes[i]), one_by_one.find(hashes[i])) << "block " << i;
    ASSERT_EQ(at_once.find(hashes[i] + 1), one_by_one.find(hashes[i] + 1)) << "block " << i;
  }
}

}  // namespace
}  // namespace quorvel::comparison::bytes
