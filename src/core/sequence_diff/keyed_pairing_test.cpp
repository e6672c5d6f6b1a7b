/*
 * Checks the order, indexes and duplicate reports of keyed pairing on small tables worked out by
 * hand, and that filing with ready hashes and filing from texts alone give the same pairs. Each
 * table is a Side, which makes the KeyedRows that the pairing reads. The last test drives the
 * number slots directly, with hashes in place of key texts.
 */
#include "core/sequence_diff/keyed_pairing.hpp"
#include "core/sequence_diff/number_slots.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvel::comparison::sequence_diff {
namespace {

// One table as a list of keys, one per row. The KeyedRows it makes point back into it, through the
// captured this and the span over hashes, so the Side must outlive them and stay where it is.
struct Side {
  std::vector<std::string> keys;
  std::vector<std::uint64_t> hashes;
  KeyTextOf text() const {
    return [this](std::size_t i, std::string& out) { out = keys[i] + '\xFF'; };
  }
  // Each call replaces hashes, so KeyedRows from an earlier call must no longer be in use.
  KeyedRows rows() {
    hashes = key_hashes(keys.size(), text());
    return {keys.size(), text(), hashes};
  }
};

using Listed = std::vector<std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>>;

// Keeps only the row numbers, so comparisons through it leave index and count unchecked.
Listed listed(const std::vector<KeyedPair>& pairs) {
  Listed out;
  for (const KeyedPair& p : pairs) out.emplace_back(p.left, p.right);
  return out;
}

TEST(KeyedPairs, TheLeadingSideKeepsItsOrder) {
  Side left{{"a", "b", "c"}, {}};
  Side right{{"b", "d", "a"}, {}};
  const KeyedRows l = left.rows();
  const KeyedRows r = right.rows();
  // Led by the right: c follows b, the last shared key before it on the left.
  EXPECT_EQ(listed(keyed_pairs(l, r, KeyedSide::Right, {})),
            (Listed{{1, 0}, {2, std::nullopt}, {std::nullopt, 1}, {0, 2}}));
  // Led by the left: d follows b on the right.
  EXPECT_EQ(listed(keyed_pairs(l, r, KeyedSide::Left, {})),
            (Listed{{0, 2}, {1, 0}, {std::nullopt, 1}, {2, std::nullopt}}));
}

// x comes before the shared key a on the left, so it goes ahead of the leading side's first key.
// With an empty right side no key is shared, and both left keys land there in their own order.
TEST(KeyedPairs, OneSidedKeysBeforeAnySharedKeyComeFirst) {
  Side left{{"x", "a"}, {}};
  Side right{{"a"}, {}};
  EXPECT_EQ(listed(keyed_pairs(left.rows(), right.rows(), KeyedSide::Right, {})),
            (Listed{{0, std::nullopt}, {1, 0}}));
  Side none{{}, {}};
  EXPECT_EQ(listed(keyed_pairs(left.rows(), none.rows(), KeyedSide::Right, {})),
            (Listed{{0, std::nullopt}, {1, std::nullopt}}));
}

// Key 7 has three rows on the left and one on the right, which makes three pairs, two of them
// without a right row. Key 8 has four rows on the right alone.
TEST(KeyedPairs, DuplicatesPairByIndexAndAreReportedOncePerSideLeftFirst) {
  Side left{{"7", "7", "7"}, {}};
  Side right{{"7", "8", "8", "8", "8"}, {}};
  std::vector<std::pair<KeyedSide, std::uint32_t>> seen;
  const auto pairs = keyed_pairs(left.rows(), right.rows(), KeyedSide::Right,
                                 [&](KeyedSide side, std::uint32_t row) { seen.emplace_back(side, row); });
  EXPECT_EQ(listed(pairs), (Listed{{0, 0}, {1, std::nullopt}, {2, std::nullopt}, {std::nullopt, 1}, {std::nullopt, 2},
                                   {std::nullopt, 3}, {std::nullopt, 4}}));
  EXPECT_EQ(pairs[1].index, 1u);
  EXPECT_EQ(pairs[1].count, 3u);
  // Only the second row of a key is reported: left row 2 and right rows 3 and 4 are further
  // repeats and stay out.
  EXPECT_EQ(seen, (std::vector<std::pair<KeyedSide, std::uint32_t>>{{KeyedSide::Left, 1}, {KeyedSide::Right, 2}}));
}

TEST(KeyedPairs, SidesGivenNoHashesFileAsHashedOnesDoAndPairsComeOneByOne) {
  for (const KeyedSide leading : {KeyedSide::Left, KeyedSide::Right}) {
    Side left{{"x", "a", "7", "b", "7", "a", "c"}, {}};
    Side right{{"b", "7", "y", "a", "z", "b", "b", "x"}, {}};
    const KeyedRows l = left.rows();
    const KeyedRows r = right.rows();
    std::vector<std::pair<KeyedSide, std::uint32_t>> by_hashes, by_texts;
    const auto pairs = keyed_pairs(l, r, leading, [&](KeyedSide side, std::uint32_t row) { by_hashes.emplace_back(side, row); });
    std::vector<KeyedPair> one_by_one;
    // Leaving out the third member gives an empty span of hashes, which makes filing hash each
    // text itself.
    for_each_keyed_pair({l.count, l.key_text}, {r.count, r.key_text}, leading,
                        [&](KeyedSide side, std::uint32_t row) { by_texts.emplace_back(side, row); },
                        [&](const KeyedPair& pair) { one_by_one.push_back(pair); });
    EXPECT_EQ(pairs, one_by_one);
    EXPECT_EQ(by_hashes, by_texts);
    // The larger row count of each key, summed: x 1, a 2, 7 2, b 3, c 1, y 1 and z 1.
    EXPECT_EQ(pairs.size(), 11u);
  }
}

TEST(KeyedPairs, SidesGivenNoHashesPairAsHashedOnesDoPastTheExpectedKeys) {
  // Mostly different keys on the two sides, so that the index grows past its first room.
  Side left, right;
  // Rows 2,900 to 2,999 repeat the keys 0 to 99.
  for (int i = 0; i < 3000; ++i) left.keys.push_back(std::to_string(i % 2900));
  // 7 and 2,950 share no factor, so the first 2,950 rows get different keys, 2000 to 4949, and the
  // last 50 rows repeat the first 50.
  for (int i = 0; i < 3000; ++i) right.keys.push_back(std::to_string(2000 + (i * 7) % 2950));
  const KeyedRows l = left.rows();
  const KeyedRows r = right.rows();
  std::vector<std::pair<KeyedSide, std::uint32_t>> hashed, unhashed;
  const auto pairs = keyed_pairs(l, r, KeyedSide::Left, [&](KeyedSide side, std::uint32_t row) { hashed.emplace_back(side, row); });
  std::vector<KeyedPair> one_by_one;
  for_each_keyed_pair({l.count, l.key_text}, {r.count, r.key_text}, KeyedSide::Left,
                      [&](KeyedSide side, std::uint32_t row) { unhashed.emplace_back(side, row); },
                      [&](const KeyedPair& pair) { one_by_one.push_back(pair); });
  EXPECT_EQ(pairs, one_by_one);
  EXPECT_EQ(hashed, unhashed);
  // 100 keys twice on the left, 50 on the right; 4,950 keys, 150 of them with a second pair.
  EXPECT_EQ(hashed.size(), 150u);
  // No key is repeated on both sides: the left repeats 0 to 99, the right only keys from 2000 up.
  // So the 150 second pairs add to the 4,950 first ones.
  EXPECT_EQ(pairs.size(), 5100u);
}

TEST(NarrowNumberSlots, NumbersAreFoundAgainAfterGrowing) {
  std::vector<std::uint64_t> hashes;
  // The multiplier is odd, so the products stay distinct in 64 bits and a number's hash equals no
  // other number's.
  for (std::uint64_t i = 0; i < 20'000; ++i) hashes.push_back(i * 0x9E3779B97F4A7C15ull);
  // Room for 16 numbers against 20,000 entered makes the slots grow on the way.
  NarrowNumberSlots slots(16);
  const auto hash_of = [&](std::uint32_t number) { return hashes[number]; };
  for (std::uint32_t i = 0; i < hashes.size(); ++i) {
    const auto same = [&](std::uint32_t known) { return hashes[known] == hashes[i]; };
    // A new hash gives back the number offered for it. A failure stops the test here, since the
    // later numbers build on the ones already filed.
    ASSERT_EQ(slots.find_or_file(hashes[i], i, same, hash_of), i);
  }
  for (std::uint32_t i = 0; i < hashes.size(); ++i) {
    const auto same = [&](std::uint32_t known) { return hashes[known] == hashes[i]; };
    // The number offered is 20,000, one that was never filed, so getting i back shows that the
    // hash was found and not entered anew.
    EXPECT_EQ(slots.find_or_file(hashes[i], static_cast<std::uint32_t>(hashes.size()), same, hash_of), i);
  }
}

}  // namespace
}  // namespace quorvel::comparison::sequence_diff
