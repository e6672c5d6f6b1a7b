/*
 * Exercises the growth helpers, mapped blocks, owning arrays and page faulting on real memory. The
 * checks look at what holds whether or not the system grants huge pages: values kept, capacity,
 * alignment, zeroed contents and unchanged data pointers. No test asserts that a huge page was
 * actually used.
 */
#include "base/file_io/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace quorvel::file_io {
namespace {

TEST(HugePages, ReservingKeepsTheValuesHeld) {
  std::vector<std::uint32_t> values(1000);
  std::iota(values.begin(), values.end(), 0u);
  reserve_on_huge_pages(values, 1'000'000);
  ASSERT_EQ(values.size(), 1000u);
  EXPECT_GE(values.capacity(), 1'000'000u);
  for (std::uint32_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], i);

  std::string text = "kept";
  reserve_on_huge_pages(text, 3'000'000);
  EXPECT_EQ(text, "kept");
  EXPECT_GE(text.capacity(), 3'000'000u);
}

TEST(HugePages, ReservingLessThanTheRoomChangesNothing) {
  std::vector<int> values{1, 2, 3};
  values.reserve(100);
  const int* before = values.data();
  reserve_on_huge_pages(values, 50);
  EXPECT_EQ(values.data(), before);
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
}

TEST(HugePages, GrowingPastTheFloorTakesTheWholeReservationOnce) {
  std::string text(huge_page_floor - 10, 'a');
  text.shrink_to_fit();
  const std::size_t small_capacity = text.capacity();
  // 1 MiB - 10 + 5 bytes stays under the 1 MiB floor, so the call returns without reserving.
  make_room_on_huge_pages(text, 5);
  EXPECT_EQ(text.capacity(), small_capacity) << "below the floor a buffer grows as usual";
  make_room_on_huge_pages(text, 4096);
  EXPECT_GE(text.capacity(), std::size_t{64} << 20);
  EXPECT_EQ(text.size(), huge_page_floor - 10);
  EXPECT_EQ(text.find_first_not_of('a'), std::string::npos);
  const char* reserved = text.data();
  text.append(4096, 'b');
  // The 64 MiB reservation still has room for 4096 more, so the text must not move.
  make_room_on_huge_pages(text, 4096);
  EXPECT_EQ(text.data(), reserved);

  std::vector<std::uint64_t> small(10);
  make_room_on_huge_pages(small, 1);
  EXPECT_LT(small.capacity() * sizeof(std::uint64_t), huge_page_floor) << "small buffers grow as usual";
}

TEST(HugePages, MappedBlocksAreWholeHugePagesAtAHugePageBoundary) {
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  // 6 MiB and one byte round up to 8 MiB, which is four huge pages.
  const HugeBlock block = map_huge_pages(3 * huge_page + 1);
  ASSERT_NE(block.bytes, nullptr);
  EXPECT_EQ(block.size, 4 * huge_page);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.bytes) % huge_page, 0u);
  block.bytes[0] = std::byte{1};
  block.bytes[block.size - 1] = std::byte{2};
  unmap_huge_pages(block);
  // Sizes above SIZE_MAX / 2 are refused before rounding up, which would wrap round to 0 here.
  EXPECT_EQ(map_huge_pages(SIZE_MAX).bytes, nullptr);
}

TEST(HugePages, ZeroedArraysStartAtZero) {
  ZeroedArray<std::uint64_t> filled(1 << 20, true);
  ZeroedArray<std::uint64_t> sparse(10, false);
  EXPECT_EQ(filled.size(), std::size_t{1} << 20);
  EXPECT_EQ(filled[0] + filled[filled.size() - 1] + sparse[9], 0u);
}

TEST(HugePages, HugeArraysHoldWhatIsWrittenAndMoveWhole) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{300'000}}) {
    HugeArray<std::uint64_t> values(size);
    for (std::size_t i = 0; i < size; ++i) values[i] = i * 3;
    if (size >= 300'000) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % huge_page_bytes, 0u);
    }
    // The move leaves the source without its block, so only the last holder unmaps it; size 0
    // never has one.
    HugeArray<std::uint64_t> moved(std::move(values));
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(moved[i], i * 3) << size;
    HugeArray<std::uint64_t> assigned;
    assigned = std::move(moved);
    if (size != 0) {
      EXPECT_EQ(assigned[size - 1], (size - 1) * 3);
    }
  }
}

TEST(HugePages, FaultingInKeepsWhatIsWrittenAndZerosTheRest) {
  ZeroedArray<std::uint64_t> table(1 << 20, true);
  // Written before the faulting, so a call that replaced pages already present would lose these
  // two values.
  table[5] = 7;
  table[(1 << 20) - 1] = 9;
  // Unaligned ends and a block of nothing are taken as they come.
  fault_in(reinterpret_cast<char*>(table.data()) + 3, (std::size_t{1} << 23) - 3);
  fault_in(table.data(), 0);
  fault_in(nullptr, 4096);
  EXPECT_EQ(table[5], 7u);
  EXPECT_EQ(table[(1 << 20) - 1], 9u);
  // Elements 0 and 6 neighbour a written one; 1 << 19 lies 4 MiB in, far from both writes.
  EXPECT_EQ(table[0] + table[6] + table[1 << 19], 0u);
}

}  // namespace
}  // namespace quorvel::file_io
