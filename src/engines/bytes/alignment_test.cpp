#include "engines/bytes/alignment.hpp"
#include "engines/bytes/edit_script.hpp"

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quorvel::comparison::bytes {
namespace {

// The limits of the binary comparison.
constexpr ByteLimits FULL_LIMITS{10'000, 67'108'864, 268'435'456, 65'536, 1'024, 1'048'576, 32, 67'108'864};

// Small limits, so that a few bytes reach every road.
ByteLimits small_limits(std::uint64_t gap_size, std::uint64_t min_block) {
  ByteLimits limits = FULL_LIMITS;
  limits.gap_size = gap_size;
  limits.min_block = min_block;
  return limits;
}

Alignment aligned(std::string left, std::string right, const ByteLimits& limits = FULL_LIMITS) {
  const FileBytes a(std::move(left));
  const FileBytes b(std::move(right));
  auto alignment = align(a, b, limits);
  EXPECT_TRUE(alignment.has_value());
  return alignment ? std::move(*alignment) : Alignment{};
}

// Bytes from 0x80 on, so that no ASCII text put beside them is equal to them.
std::string random_bytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(0x80 | (generator() & 0x7F));
  return bytes;
}

Segment both(std::uint64_t l, std::uint64_t r, std::uint64_t len) { return Segment{l, r, len, 0, SegmentKind::Both, true}; }

std::vector<RawRange> without_segments(std::vector<RawRange> ranges) {
  for (RawRange& range : ranges) range.segment = 0;
  return ranges;
}

RawRange changed(std::uint64_t l, std::uint64_t r, std::uint64_t len) { return {l, len, r, len, 0, RangeKind::Changed}; }
RawRange inserted(std::uint64_t l, std::uint64_t r, std::uint64_t len) { return {l, 0, r, len, 0, RangeKind::Inserted}; }
RawRange deleted(std::uint64_t l, std::uint64_t r, std::uint64_t len) { return {l, len, r, 0, 0, RangeKind::Deleted}; }

TEST(ByteAlignment, ALastByteChangedJoinsTheEqualPrefix) {
  std::string right(40, 'a');
  right.back() = 'b';
  const Alignment a = aligned(std::string(40, 'a'), right);
  ASSERT_EQ(a.segments.size(), 1u);
  EXPECT_EQ(a.segments[0], both(0, 0, 40));
  EXPECT_EQ(a.ranges, (std::vector<RawRange>{changed(39, 39, 1)}));
  EXPECT_EQ(a.changed_bytes, 1u);
  EXPECT_EQ(a.inserted_bytes + a.deleted_bytes, 0u);
  EXPECT_EQ(a.total_rows, 3u);
}

TEST(ByteAlignment, InsertedBytesStandBetweenEqualRuns) {
  const Alignment a = aligned("0123456789", "01234xyz56789");
  EXPECT_EQ(a.segments, (std::vector<Segment>{both(0, 0, 5), Segment{5, 5, 3, 1, SegmentKind::RightOnly, true},
                                              Segment{5, 8, 5, 2, SegmentKind::Both, true}}));
  EXPECT_EQ(a.ranges, (std::vector<RawRange>{RawRange{5, 0, 5, 3, 1, RangeKind::Inserted}}));
  EXPECT_EQ(a.inserted_bytes, 3u);
}

TEST(ByteAlignment, OneSideEmpty) {
  const Alignment a = aligned("", "abc");
  EXPECT_EQ(a.segments, (std::vector<Segment>{Segment{0, 0, 3, 0, SegmentKind::RightOnly, true}}));
  EXPECT_EQ(a.ranges, (std::vector<RawRange>{inserted(0, 0, 3)}));
  const Alignment b = aligned("abc", "");
  EXPECT_EQ(b.ranges, (std::vector<RawRange>{deleted(0, 0, 3)}));
  const Alignment none = aligned("", "");
  EXPECT_TRUE(none.segments.empty());
  EXPECT_EQ(none.total_rows, 0u);
}

TEST(ByteAlignment, ChangedRunsJoinAcrossFewerThanEightEqualBytes) {
  struct Case {
    std::uint64_t second;
    std::vector<RawRange> ranges;
  };
  const Case cases[] = {
      {15, {changed(10, 10, 6)}},
      {18, {changed(10, 10, 9)}},
      {19, {changed(10, 10, 1), changed(19, 19, 1)}},
  };
  for (const Case& c : cases) {
    std::string right(40, '.');
    right[10] = '#';
    right[c.second] = '#';
    const Alignment a = aligned(std::string(40, '.'), right);
    EXPECT_EQ(without_segments(a.ranges), c.ranges) << c.second;
    EXPECT_EQ(a.changed_bytes, 2u) << c.second;
    EXPECT_EQ(a.segments.size(), 1u) << c.second;
  }
}

TEST(ByteAlignment, TheRangeLimitStopsTheAlignmentAndLeavesTheRestUncompared) {
  // A difference every 9 bytes: 10,001 separate ranges would be needed.
  std::string left;
  std::string right;
  for (int i = 0; i < 10'005; ++i) {
    left += "........x";
    right += "........y";
  }
  right += "tail";
  const Alignment a = aligned(left, right);
  ASSERT_EQ(a.ranges.size(), 10'000u);
  ASSERT_TRUE(a.stopped);
  EXPECT_EQ(*a.stopped, (Offsets{10'000 * 9 + 8, 10'000 * 9 + 8}));
  const Segment& last = a.segments.back();
  const Segment& before = a.segments[a.segments.size() - 2];
  EXPECT_EQ(before, (Segment{90'008, 90'008, left.size() - 90'008, before.first_row, SegmentKind::Both, false}));
  EXPECT_EQ(last, (Segment{left.size(), left.size(), 4, last.first_row, SegmentKind::RightOnly, false}));
  EXPECT_TRUE(a.segments[a.segments.size() - 3].compared);
}

TEST(ByteAlignment, ATiedEditScriptIsComparedInPlace) {
  const Alignment a = aligned("ab", "ba");
  EXPECT_EQ(without_segments(a.ranges), (std::vector<RawRange>{changed(0, 0, 2)}));
  EXPECT_EQ(a.unaligned, 0u);
}

TEST(ByteAlignment, AnEditScriptThatCostsLessIsApplied) {
  const Alignment a = aligned("0123456789", "9012345678");
  EXPECT_EQ(without_segments(a.ranges), (std::vector<RawRange>{inserted(0, 0, 1), deleted(9, 10, 1)}));
}

// 1,024 copies of one 32-byte block of distinct bytes: every anchor block is ambiguous.
std::string periodic() {
  const std::string block = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  std::string bytes;
  for (int i = 0; i < 1024; ++i) bytes += block;
  return bytes;
}

TEST(ByteAlignment, ARegionOf65536BytesIsSearchedAndOneMoreIsNot) {
  const std::string left = periodic();
  const std::string rotated = left.substr(1) + left.substr(0, 1);
  ASSERT_EQ(left.size() + rotated.size(), 65'536u);
  const Alignment searched = aligned(left, rotated);
  EXPECT_EQ(without_segments(searched.ranges), (std::vector<RawRange>{deleted(0, 0, 1), inserted(32'768, 32'767, 1)}));
  EXPECT_EQ(searched.unaligned, 0u);

  const std::string longer = rotated + "Z";
  const Alignment in_place = aligned(left, longer);
  EXPECT_EQ(in_place.unaligned, 1u);
  EXPECT_EQ(in_place.inserted_bytes, 1u);
  EXPECT_EQ(in_place.deleted_bytes, 0u);
  EXPECT_GT(in_place.changed_bytes, 0u);
}

TEST(ByteAlignment, AnchorsAreUniqueBlocksAtOrAfterTheLeftPosition) {
  // WXYZ occurs twice on the left: it anchors nothing, and the region is compared in place.
  const Alignment ambiguous = aligned("WXYZWXYZ", "12WXYZ34", small_limits(4, 4));
  EXPECT_EQ(without_segments(ambiguous.ranges), (std::vector<RawRange>{changed(0, 0, 8)}));
  EXPECT_EQ(ambiguous.unaligned, 1u);
  const Alignment unique = aligned("WXYZABCD", "12WXYZ34", small_limits(4, 4));
  EXPECT_EQ(without_segments(unique.ranges),
            (std::vector<RawRange>{inserted(0, 0, 2), changed(4, 6, 2), deleted(6, 8, 2)}));
  // After EFGHIJKL anchors, ABCD lies before the left position and is passed over.
  const Alignment behind = aligned("ABCDEFGHIJKL", "EFGHIJKLABCD", small_limits(4, 4));
  EXPECT_EQ(without_segments(behind.ranges), (std::vector<RawRange>{deleted(0, 0, 4), inserted(12, 8, 4)}));
  // EFGH is found first, but ABCDEFGH found after it holds more: the anchors follow the heavier.
  const Alignment heavier = aligned("ABCDEFGH", "EFGHABCDEFGHZ", small_limits(4, 4));
  EXPECT_EQ(without_segments(heavier.ranges), (std::vector<RawRange>{inserted(0, 0, 4), inserted(8, 12, 1)}));
}

TEST(ByteAlignment, AnInsertionInALargeRegionIsFoundByAnchors) {
  std::string left = random_bytes(200'000, 3);
  // The deleted bytes' last one differs from the one before them, so the suffix stops there.
  left[150'099] = static_cast<char>(left[149'999] ^ 1);
  const std::string right = left.substr(0, 100'000) + "inserted" + left.substr(100'000, 50'000) + left.substr(150'100);
  const Alignment a = aligned(left, right);
  EXPECT_EQ(without_segments(a.ranges),
            (std::vector<RawRange>{inserted(100'000, 100'000, 8), deleted(150'000, 150'008, 100)}));
  EXPECT_FALSE(a.anchor_stop);
  EXPECT_EQ(a.unaligned, 0u);
}

// Sides of one size, shifted between an insertion and a deletion far apart: the anchored alignment
// costs less than the bytes that differ in place, counted beside the anchoring in a stretch this
// large, and stands.
TEST(ByteAlignment, AShiftBetweenAnInsertionAndADeletionOfOneSizeIsKept) {
  constexpr std::size_t size = 5'000'000;
  constexpr std::size_t insertion = 300'000;
  constexpr std::size_t deletion = 4'900'000;
  std::string left = random_bytes(size, 5);
  left[deletion + 7] = static_cast<char>(left[deletion - 1] ^ 1);
  const std::string right = left.substr(0, insertion) + "inserted" + left.substr(insertion, deletion - insertion) +
                            left.substr(deletion + 8);
  ASSERT_EQ(right.size(), size);
  const Alignment a = aligned(left, right);
  EXPECT_EQ(without_segments(a.ranges), (std::vector<RawRange>{inserted(insertion, insertion, 8),
                                                               deleted(deletion, deletion + 8, 8)}));
  EXPECT_EQ(a.changed_bytes, 0u);
}

// Bytes like a build's output: pieces of a small stock repeated at every phase, between short runs
// of unique bytes, so that many blocks of one place are found again far away.
std::string patterned(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::string> stock;
  for (unsigned i = 0; i < 24; ++i) stock.push_back(random_bytes(40 + generator() % 260, seed * 100 + i));
  std::string bytes;
  while (bytes.size() < size) {
    bytes += random_bytes(1 + generator() % 40, generator());
    bytes += stock[generator() % stock.size()];
  }
  bytes.resize(size);
  return bytes;
}

// Repetitive bytes of one size with thousands of short runs overwritten, in place and shifted: a
// side in memory, whose in-place comparison may come from runs counted beside the anchoring, is
// aligned exactly as the same side paged.
TEST(ByteAlignment, OverwrittenRepetitiveBytesAlignInMemoryAsPaged) {
  file_io::ScratchFolder folder;
  for (const unsigned seed : {4u, 9u}) {
    const std::string left = patterned(6'000'000, seed);
    std::string right = left;
    std::mt19937 generator(seed);
    for (int edit = 0; edit < 2'000; ++edit) {
      const std::size_t at = generator() % (right.size() - 64);
      const std::size_t length = 1 + generator() % 48;
      if (edit % 3 == 0) {
        // A copy of nearby bytes from a little further on, which anchors may find shifted.
        right.replace(at, length, left, at + 1 + generator() % 8, length);
      } else {
        for (std::size_t i = 0; i < length; ++i) right[at + i] = static_cast<char>(generator());
      }
    }
    const auto left_path = folder.write("left.bin", left);
    const auto right_path = folder.write("right.bin", right);
    const auto side = [&](const std::filesystem::path& path, std::string_view name, std::uint64_t limit) {
      auto loaded = load(path, name, limit);
      EXPECT_TRUE(loaded);
      return loaded ? std::move(*loaded) : FileBytes(std::string());
    };
    const FileBytes whole_left = side(left_path, "left", 1ULL << 30);
    const FileBytes whole_right = side(right_path, "right", 1ULL << 30);
    const FileBytes paged_left = side(left_path, "left", 1'000);
    const FileBytes paged_right = side(right_path, "right", 1'000);
    ASSERT_FALSE(whole_left.paged());
    ASSERT_TRUE(paged_left.paged());
    auto whole = align(whole_left, whole_right, FULL_LIMITS);
    auto paged = align(paged_left, paged_right, FULL_LIMITS);
    ASSERT_TRUE(whole && paged);
    EXPECT_EQ(whole->ranges, paged->ranges) << seed;
    EXPECT_EQ(whole->segments, paged->segments) << seed;
    EXPECT_EQ(whole->changed_bytes, paged->changed_bytes) << seed;
    EXPECT_EQ(whole->inserted_bytes, paged->inserted_bytes) << seed;
    EXPECT_EQ(whole->deleted_bytes, paged->deleted_bytes) << seed;
    EXPECT_EQ(whole->unaligned, paged->unaligned) << seed;
    EXPECT_EQ(whole->stopped, paged->stopped) << seed;
  }
}

TEST(ByteAlignment, RepeatedBlocksDoNotMakeFarAnchors) {
  enum class Edit { Changed, Inserted, Deleted };
  struct Case {
    unsigned seed;
    std::vector<Edit> edits;
  };
  const Case cases[] = {
      {1, {Edit::Changed, Edit::Inserted, Edit::Deleted, Edit::Changed, Edit::Inserted, Edit::Deleted}},
      {2, {Edit::Changed, Edit::Changed, Edit::Changed, Edit::Changed, Edit::Changed, Edit::Changed}},
      {3, {Edit::Inserted, Edit::Deleted, Edit::Inserted, Edit::Deleted, Edit::Inserted, Edit::Deleted}},
  };
  for (const Case& c : cases) {
    const std::string left = patterned(300'000, c.seed);
    std::mt19937 generator(c.seed);
    // Edits from the end, so that the earlier places stay where they were.
    std::string right = left;
    std::uint64_t edited = 0;
    std::uint64_t place = left.size();
    for (const Edit edit : c.edits) {
      place -= 20'000 + generator() % 20'000;
      const std::size_t length = 1 + generator() % 16;
      edited += length;
      if (edit == Edit::Inserted) {
        right.insert(place, random_bytes(length, generator()));
      } else if (edit == Edit::Deleted) {
        right.erase(place, length);
      } else {
        for (std::size_t i = 0; i < length; ++i) right[place + i] = static_cast<char>(right[place + i] ^ 0x5A);
      }
    }
    const Alignment a = aligned(left, right);
    const std::uint64_t reported = a.changed_bytes + a.inserted_bytes + a.deleted_bytes;
    EXPECT_LE(reported, edited + 16) << c.seed;
    EXPECT_GE(reported, edited / 2) << c.seed;
    EXPECT_LE(a.ranges.size(), 2 * c.edits.size()) << c.seed;
    EXPECT_FALSE(a.anchor_stop) << c.seed;
    EXPECT_EQ(a.unaligned, 0u) << c.seed;
  }
}

TEST(ByteAlignment, BytesChangedInPlaceAreNotAnchoredAcrossAShift) {
  // Blocks of the left recur at other places of the right, so anchoring alone pairs them across a
  // shift: an insertion and a deletion where only two bytes changed.
  const Alignment small = aligned("AAABBAABAABABAABBBBABAAAB", "zAABBAABAABABAABBzBABAAAB", small_limits(4, 4));
  EXPECT_EQ(without_segments(small.ranges), (std::vector<RawRange>{changed(0, 0, 1), changed(17, 17, 1)}));
  EXPECT_EQ(small.unaligned, 0u);
  // An edit that shifts bytes still aligns as one.
  const Alignment shifted = aligned("ABCDEFGHIJKLMNOP", "BCDEFGHIJKLMNOPz", small_limits(4, 4));
  EXPECT_EQ(without_segments(shifted.ranges), (std::vector<RawRange>{deleted(0, 0, 1), inserted(16, 15, 1)}));
}

// The changed ranges of two sides of one length compared at the same positions, joined across
// fewer than eight equal bytes as the aligner joins them.
std::vector<RawRange> in_place(const std::string& left, const std::string& right) {
  std::vector<RawRange> ranges;
  for (std::uint64_t i = 0; i < left.size();) {
    if (left[i] == right[i]) {
      ++i;
      continue;
    }
    std::uint64_t end = i;
    while (end < left.size() && left[end] != right[end]) ++end;
    if (!ranges.empty() && i - (ranges.back().left_start + ranges.back().left_len) < 8) {
      ranges.back().left_len = ranges.back().right_len = end - ranges.back().left_start;
    } else {
      ranges.push_back(changed(i, i, end - i));
    }
    i = end;
  }
  return ranges;
}

TEST(ByteAlignment, SameSizePairsAgainstTheirComparisonInPlace) {
  // Two sides of one length far larger than a searched region, so that they are anchored: the
  // alignment gives the ranges found in place only where it finds no shift cheaper, and even then
  // compares some regions at the same positions, with a note, where which blocks of the left are
  // the only ones with their hashes leaves no anchor between two changes.
  constexpr std::size_t SIZE = 4 << 20;
  struct Run {
    std::size_t at;
    std::size_t length;
  };
  struct Case {
    const char* name;
    // Where the left holds a stretch of the two bytes 00 02 repeated, and how long it is.
    Run periodic;
    std::vector<Run> changed_runs;
    // A run whose new bytes are the left's bytes one place further on.
    std::optional<Run> shifted;
    bool in_place_ranges;
    std::uint64_t unaligned;
  };
  std::vector<Run> sparse;
  for (std::size_t i = 0; i < 40; ++i) sparse.push_back(Run{50'000 + i * 100'003, 1 + i % 16});
  std::vector<Run> in_stretch = sparse;
  in_stretch.push_back(Run{3'000'000, 4});
  in_stretch.push_back(Run{3'040'000, 9});
  const Case cases[] = {
      {"short runs far apart", {0, 0}, sparse, std::nullopt, true, 0},
      {"two runs 40,000 bytes apart", {0, 0}, in_stretch, std::nullopt, true, 0},
      // The same runs: nothing about them alone tells whether a region is compared in place.
      {"two runs 40,000 bytes apart in a repeated stretch", {2'990'000, 60'000}, in_stretch, std::nullopt, true, 1},
      {"a run shifted by a byte", {0, 0}, sparse, Run{2'500'000, 40}, false, 0},
  };
  for (const Case& c : cases) {
    std::string left = random_bytes(SIZE, 17);
    for (std::size_t i = 0; i < c.periodic.length; ++i)
      left[c.periodic.at + i] = i % 2 == 0 ? '\x00' : '\x02';
    std::string right = left;
    for (const Run& run : c.changed_runs) {
      for (std::size_t i = 0; i < run.length; ++i) right[run.at + i] = static_cast<char>(left[run.at + i] ^ 0x3C);
    }
    if (c.shifted) right.replace(c.shifted->at, c.shifted->length, left, c.shifted->at + 1, c.shifted->length);
    const Alignment a = aligned(left, right);
    EXPECT_EQ(without_segments(a.ranges) == in_place(left, right), c.in_place_ranges) << c.name;
    EXPECT_EQ(a.inserted_bytes + a.deleted_bytes == 0, c.in_place_ranges) << c.name;
    EXPECT_EQ(a.unaligned, c.unaligned) << c.name;
    EXPECT_FALSE(a.anchor_stop) << c.name;
  }
}

TEST(ByteAlignment, TheAnchorBudgetEndsAnchoring) {
  const std::string left = random_bytes(400, 5);
  const std::string right = "++" + left.substr(0, 200) + "--" + left.substr(200);
  ByteLimits limits = small_limits(16, 8);
  const Alignment free = aligned(left, right, limits);
  EXPECT_EQ(without_segments(free.ranges), (std::vector<RawRange>{inserted(0, 0, 2), inserted(200, 202, 2)}));
  limits.anchor_lookups = 1;
  const Alignment spent = aligned(left, right, limits);
  ASSERT_TRUE(spent.anchor_stop);
  EXPECT_EQ(*spent.anchor_stop, (Offsets{0, 0}));
  EXPECT_GT(spent.changed_bytes, 0u);
}

TEST(ByteAlignment, RowsFollowTheReferenceSide) {
  EXPECT_EQ(segment_rows(Segment{8, 0, 32, 0, SegmentKind::Both, true}), 3u);
  EXPECT_EQ(segment_rows(Segment{16, 0, 16, 0, SegmentKind::LeftOnly, true}), 1u);
  EXPECT_EQ(segment_rows(Segment{0, 16, 16, 0, SegmentKind::RightOnly, true}), 1u);
  EXPECT_EQ(segment_rows(Segment{0, 15, 2, 0, SegmentKind::RightOnly, true}), 2u);
  EXPECT_EQ(segment_rows(Segment{5, 5, 0, 0, SegmentKind::Both, true}), 0u);
  const Alignment a = aligned("0123456789", "01234xyz56789");
  EXPECT_EQ(a.total_rows, 3u);
  const Alignment same = Alignment::identical(33);
  EXPECT_EQ(same.total_rows, 3u);
  EXPECT_TRUE(Alignment::identical(0).segments.empty());
}

// The edit distance the slow way: the whole table.
std::uint64_t table_distance(const std::string& a, const std::string& b) {
  std::vector<std::uint64_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::uint64_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::uint64_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

TEST(ByteAlignment, TheShortEditDistanceIsTheTables) {
  std::mt19937 generator(5);
  const auto bytes = [](const std::string& s) {
    return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  for (int round = 0; round < 3000; ++round) {
    // Few distinct bytes, so that many match; one side of 1 to 64 bytes, the other up to 200.
    const unsigned kinds = 1 + generator() % 6;
    std::string a(1 + generator() % 64, '\0');
    std::string b(1 + generator() % 200, '\0');
    for (char& c : a) c = static_cast<char>(0xF0 + generator() % kinds);
    for (char& c : b) c = static_cast<char>(0xF0 + generator() % kinds);
    if (round % 2 == 1) std::swap(a, b);
    ASSERT_EQ(short_edit_distance(bytes(a), bytes(b)), table_distance(a, b)) << round;
  }
}

void expect_same_alignment(const Alignment& a, const Alignment& b, const std::string& name) {
  EXPECT_EQ(a.ranges, b.ranges) << name;
  EXPECT_EQ(a.segments, b.segments) << name;
  EXPECT_EQ(a.stopped, b.stopped) << name;
  EXPECT_EQ(a.anchor_stop, b.anchor_stop) << name;
  EXPECT_EQ(a.changed_bytes, b.changed_bytes) << name;
  EXPECT_EQ(a.inserted_bytes, b.inserted_bytes) << name;
  EXPECT_EQ(a.deleted_bytes, b.deleted_bytes) << name;
  EXPECT_EQ(a.unaligned, b.unaligned) << name;
  EXPECT_EQ(a.total_rows, b.total_rows) << name;
}

TEST(ByteAlignment, SearchesLeftOutChangeNothingWhateverTheWorkBudget) {
  // Many short runs overwritten, some with bytes of few kinds so that a search may win, a few
  // bytes inserted or deleted; under budgets from none to ample, so that searches left out are
  // settled before one that may meet the budget, and the budget is met.
  std::mt19937 generator(23);
  std::string left = random_bytes(400'000, 29);
  for (std::size_t at = 100'000; at < 140'000; ++at) left[at] = static_cast<char>('a' + generator() % 3);
  std::string right = left;
  for (std::size_t at = 1'000; at + 100 < right.size(); at += 300 + generator() % 1'500) {
    const std::size_t length = 1 + generator() % 48;
    const unsigned kind = generator() % 10;
    for (std::size_t i = 0; i < length; ++i)
      right[at + i] = kind < 3 ? static_cast<char>('a' + generator() % 3) : static_cast<char>(generator());
    if (kind == 9) right.insert(at + length, std::string(1 + generator() % 5, 'q'));
    if (kind == 8) right.erase(at + length, 1 + generator() % 5);
  }
  std::string same_size = left;
  for (std::size_t at = 500; at + 100 < same_size.size(); at += 200 + generator() % 900) {
    const std::size_t length = 1 + generator() % 60;
    for (std::size_t i = 0; i < length; ++i) same_size[at + i] = static_cast<char>(generator());
  }
  for (const std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{5'000}, std::uint64_t{200'000},
                                     std::uint64_t{2'000'000}, std::uint64_t{268'435'456}}) {
    for (const std::string* other : {&right, &same_size}) {
      ByteLimits limits = FULL_LIMITS;
      limits.gap_work = budget;
      const FileBytes a(left);
      const FileBytes b(*other);
      auto quick = align(a, b, limits);
      auto searched = align_searching(a, b, limits, {}, true);
      ASSERT_TRUE(quick && searched);
      const std::string name = "budget " + std::to_string(budget) + (other == &right ? " shifted" : " same size");
      expect_same_alignment(*quick, *searched, name);
    }
  }
}

TEST(ByteAlignment, CancellationStopsTheAlignment) {
  const std::string left = random_bytes(3'000'000, 11);
  std::string right = left;
  right[1'500'000] ^= 1;
  right.insert(2'000'000, "x");
  const FileBytes a(left);
  const FileBytes b(right);
  auto stopped = align(a, b, FULL_LIMITS, [] { return true; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, Halt::Kind::Canceled);
}

}  // namespace
}  // namespace quorvel::comparison::bytes
