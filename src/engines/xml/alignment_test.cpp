/*
 * Checks how children are paired, both through real XML and on bare number sequences, and checks
 * the insertion indexes derived from those pairs. Small documents are parsed by align and compared
 * with hand-worked pairs and the moved flag. The last two tests skip the parsing and call the
 * lower-level functions directly.
 */
#include "engines/xml/alignment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/xml/engine_test_support.hpp"
#include "engines/xml/paths.hpp"

namespace quorvel::comparison::xml {
namespace {

struct Aligned {
  std::vector<IndexPair> pairs;
  bool moved;
};

// The parsed documents end with this call; that is fine because the result carries only indexes
// and a flag, nothing that refers into the trees.
Aligned align(std::string_view left, std::string_view right) {
  const auto a = testing::element_value(left);
  const auto b = testing::element_value(right);
  auto result = align_children(content_of(a.root()), content_of(b.root()));
  return {result.pairs, result.moved};
}

TEST(XmlAlignment, Children) {
  const struct {
    std::string_view left;
    std::string_view right;
    std::vector<IndexPair> pairs;
    bool moved;
  } cases[] = {
      // Repeated names: the refinement by content pairs the equal items.
      {"<r><item>1</item><item>2</item></r>", "<r><item>2</item></r>", {{1, 0}}, false},
      {"<r><a id='1'/><a id='2'/></r>", "<r><a id='2'/><a id='1'/></r>", {{0, 1}, {1, 0}}, true},
      // The keyed item's identity is on the right twice among the unmatched: no move.
      {"<r><a id='1'/><b/></r>", "<r><b/><a id='1'>x</a><a id='1'>y</a></r>", {{1, 0}}, false},
      {"<r>x<b/>y</r>", "<r>x<b/>z</r>", {{0, 0}, {1, 1}, {2, 2}}, false},
      {"<r><a id='1'/></r>", "<r><a id='2'/></r>", {}, false},
      {"<r/>", "<r><a/><b/></r>", {}, false},
      // Texts between the same neighbours pair; one beyond a neighbour does not.
      {"<r><a/>x<b/></r>", "<r><a/><b/>y</r>", {{0, 0}, {2, 1}}, false},
  };
  for (const auto& c : cases) {
    const auto aligned = align(c.left, c.right);
    EXPECT_EQ(aligned.pairs, c.pairs) << c.left << " " << c.right;
    EXPECT_EQ(aligned.moved, c.moved) << c.left << " " << c.right;
  }
}

TEST(XmlAlignment, TableAndBoundedDiffAgreeOnSimpleLists) {
  // Counts from 0 to n - 1 leaving out skip; passing skip equal to n leaves nothing out.
  const auto sequence = [](std::size_t n, std::size_t skip) {
    std::vector<sequence_diff::Identity> ids;
    for (std::size_t i = 0; i < n; ++i) {
      if (i != skip) ids.push_back(static_cast<sequence_diff::Identity>(i));
    }
    return ids;
  };
  // 2,000 x 2,000 cells use the table; 2,001 x 2,000 the bounded diff.
  for (const std::size_t n : {2000u, 2001u}) {
    // The right list is one shorter, so the cells number 3,998,000 and then 4,002,000, on either
    // side of alignment_table_cells.
    const auto left = sequence(n, n);
    const auto right = sequence(n, 7);
    const auto pairs = aligned_pairs(left, right);
    ASSERT_EQ(pairs.size(), n - 1) << n;
    // With 7 missing on the right, its index 7 holds the value 8, which sits at index 8 on the
    // left.
    EXPECT_EQ(pairs[7], (IndexPair{8, 7})) << n;
  }
}

TEST(XmlAlignment, InsertionIndexes) {
  ChildPairs pairs;
  pairs.pairs = {{1, 0}, {3, 2}};
  // Left item 2 follows the pair {1, 0}, so it goes in at 0 + 1 = 1; item 4 follows {3, 2} and
  // gets 3. Item 0 has no pair before it and gets 0.
  EXPECT_EQ(left_insertion_indexes(pairs, 5), (std::vector<std::size_t>{0, 0, 1, 1, 3}));
  EXPECT_EQ(right_insertion_indexes(pairs, 4), (std::vector<std::size_t>{0, 2, 2, 4}));
  EXPECT_EQ(left_insertion_indexes(ChildPairs{}, 2), (std::vector<std::size_t>{0, 0}));
}

}  // namespace
}  // namespace quorvel::comparison::xml
