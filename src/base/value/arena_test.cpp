/*
 * Fills arenas with known bytes and texts, then reads them back after further blocks, a move, an
 * assignment or an adoption, so that a lost or overlapping piece shows as a wrong value. Other
 * tests watch the bytes reserved and the room in the block list to hold growth within bounds. The
 * pieces are read through pointers and views taken before the arena changed hands, which works
 * only while the blocks themselves stay put.
 */
#include "base/value/arena.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::value {
namespace {

TEST(Arena, PiecesStayAlignedAndApartAcrossBlocks) {
  Arena arena;
  std::vector<std::byte*> pieces;
  // Through the first small blocks and into those made of whole huge pages.
  constexpr std::size_t count = 5000;
  // Not a multiple of 16 (1000 = 62 * 16 + 8), so pieces laid end to end would miss the alignment
  // checked below.
  constexpr std::size_t size = 1000;
  for (std::size_t i = 0; i < count; ++i) {
    auto* piece = static_cast<std::byte*>(arena.allocate(size, 16));
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(piece) % 16, 0u);
    // Neighbouring pieces get different bytes, as the pattern repeats only after 256, so an
    // overlap would change the first or last byte of one of them.
    std::memset(piece, static_cast<int>(i & 0xff), size);
    pieces.push_back(piece);
  }
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(pieces[i][0], static_cast<std::byte>(i & 0xff)) << i;
    EXPECT_EQ(pieces[i][size - 1], static_cast<std::byte>(i & 0xff)) << i;
  }
  EXPECT_GE(arena.reserved(), count * size);
  // A request larger than the next step gets a block of its own.
  constexpr std::size_t large = std::size_t{9} << 20;
  auto* block = static_cast<std::byte*>(arena.allocate(large, 8));
  std::memset(block, 7, large);
  EXPECT_EQ(block[large - 1], std::byte{7});
  EXPECT_EQ(pieces[0][0], std::byte{0});
}

TEST(Arena, StoredTextsOutliveTheMoveOfTheirArena) {
  Arena arena;
  const std::string_view stored = arena.store("text kept");
  Arena moved(std::move(arena));
  EXPECT_EQ(stored, "text kept");
  Arena other;
  const std::string_view second = other.store("second");
  moved.adopt(std::move(other));
  EXPECT_EQ(second, "second");
  EXPECT_EQ(other.reserved(), 0u);
}

TEST(Arena, AdoptingManySmallArenasMovesTheBlockListAFewTimes) {
  Arena whole;
  std::size_t moves = 0;
  std::size_t capacity = whole.block_capacity();
  constexpr std::size_t documents = 100'000;
  for (std::size_t i = 0; i < documents; ++i) {
    Arena one;
    one.store("1");
    whole.adopt(std::move(one));
    // The capacity changes only when the list is reallocated, so each change counts as one move.
    if (whole.block_capacity() != capacity) {
      ++moves;
      capacity = whole.block_capacity();
    }
  }
  EXPECT_GE(whole.block_capacity(), documents);
  // Doubling: about log2 of the count.
  EXPECT_LE(moves, 20u);
}

TEST(Arena, ASmallArenaTakesASmallBlockAndAdoptedMemoryDoesNotGrowTheNext) {
  Arena arena;
  arena.store("1");
  EXPECT_LE(arena.reserved(), 256u);
  Arena large;
  large.allocate(std::size_t{1} << 20, 8);
  const std::size_t adopted = large.reserved();
  arena.adopt(std::move(large));
  arena.allocate(512, 8);
  // Room for the adopted bytes, a first block of at most 256 and 512 more; a step sized after the
  // adopted megabyte would go past it.
  EXPECT_LE(arena.reserved(), adopted + 256 + 512);
}


TEST(Arena, LargeBlocksFaultedInAheadKeepWhatIsWrittenThroughMovesAndAdoption) {
  // Blocks of tens of megabytes have a helper fault them in while they are filled; moving the
  // arena or giving its blocks to another ends the helper first.
  constexpr std::size_t piece = std::size_t{1} << 20;
  std::vector<unsigned char*> pieces;
  Arena first;
  auto fill = [&](Arena& arena, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      auto* at = static_cast<unsigned char*>(arena.allocate(piece, 16));
      // The fill value is the piece's index modulo 251; the 40 + 40 + 30 = 110 pieces stay below
      // that, so no two share a value.
      std::memset(at, static_cast<int>(pieces.size() % 251), piece);
      pieces.push_back(at);
    }
  };
  fill(first, 40);
  Arena moved(std::move(first));
  fill(moved, 40);
  Arena assigned;
  assigned = std::move(moved);
  fill(assigned, 30);
  Arena whole;
  whole.adopt(std::move(assigned));
  EXPECT_GE(whole.reserved(), pieces.size() * piece);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    ASSERT_EQ(pieces[i][0], i % 251) << i;
    ASSERT_EQ(pieces[i][piece - 1], i % 251) << i;
  }
}

}  // namespace
}  // namespace quorvel::value
