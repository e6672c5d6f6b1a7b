/*
 * Checks how the rows of two CSV tables are paired and how the differences of a pairing are
 * counted. Most cases pass two CSV texts to lined_up, which builds the tables, aligns them and
 * flattens the pairs to a label, a left row and a right row, so one equality covers both pairing
 * and display order. Expected row positions count from 0 below the header, while labels count from
 * 1.
 */
#include "engines/csv/aligned_pairs.hpp"

#include <gtest/gtest.h>

#include "engines/csv/pairs_test_support.hpp"

namespace quorvel::comparison::csv {
namespace {

using test::Listed;
using test::listed;
using test::table_of;

std::vector<Listed> lined_up(std::string_view left, std::string_view right, CsvCompareOptions options = {},
                             const ColumnSet& ignored = {}) {
  const Table l = table_of(left);
  const Table r = table_of(right);
  return listed(aligned_pairs(l, r, options, ignored));
}

TEST(AlignedPairs, IdenticalTablesPairRowByRow) {
  EXPECT_EQ(lined_up("k\na\nb\n", "k\na\nb\n"), (std::vector<Listed>{{"1", 0, 0}, {"2", 1, 1}}));
  EXPECT_TRUE(lined_up("k\n", "k\n").empty());
  EXPECT_EQ(lined_up("k\na\n", "k\n"), (std::vector<Listed>{{"1", 0, {}}}));
}

TEST(AlignedPairs, MovedRowsPairWithTheirCopies) {
  EXPECT_EQ(lined_up("k\na\nb\nc\nd\ne\n", "k\na\nc\nd\nb\ne\n"),
            (std::vector<Listed>{{"1", 0, 0}, {"2", 2, 1}, {"3", 3, 2}, {"2 \u2192 4", 1, 3}, {"5", 4, 4}}));
  // The right side has two copies of D for one on the left: the first, at position 3, takes the
  // moved row and the second stays one-sided.
  EXPECT_EQ(lined_up("k\nD\nA\nB\nC\n", "k\nA\nB\nC\nD\nD\n"),
            (std::vector<Listed>{{"1", 1, 0}, {"2", 2, 1}, {"3", 3, 2}, {"1 \u2192 4", 0, 3}, {"5", {}, 4}}));
}

TEST(AlignedPairs, RowsDifferingOnlyInIgnoredOrEmptyCellsLineUp) {
  EXPECT_EQ(lined_up("a,b\n1,x\n", "a,b\n1,y\n", {}, ColumnSet{"b"}), (std::vector<Listed>{{"1", 0, 0}}));
  // The short right row has no b cell and the left one has an empty b cell, which must not keep
  // them apart.
  EXPECT_EQ(lined_up("a,b\n1,\n2,3\n", "a,b\n1\n2,3\n"), (std::vector<Listed>{{"1", 0, 0}, {"2", 1, 1}}));
}

TEST(AlignedPairs, ValuesInOtherColumnsDiffer) {
  const Table left = table_of("X,Y,Z\na,,b\n");
  const Table right = table_of("X,Y,Z\na,b,\n");
  const RowNumbers numbers = numbered_rows(left, right, {});
  // Both rows hold the values a and b in that order, so the hash, which leaves columns out, is
  // equal; the numbers must still tell Y from Z.
  EXPECT_NE(numbers.left[0], numbers.right[0]);
  EXPECT_EQ(row_hashes(left, {}, 1)[0], row_hashes(right, {}, 1)[0]);
}

TEST(AlignedPairs, LetterCaseLinesUpWhenIgnored) {
  CsvCompareOptions options;
  options.case_sensitive = false;
  EXPECT_EQ(lined_up("k\nx\nAbc\n", "k\nx\naBC\n", options), (std::vector<Listed>{{"1", 0, 0}, {"2", 1, 1}}));
}

TEST(AlignedPairs, ResemblingRowsShareHalfTheShorterRowsValues) {
  // Four values against six sharing two is a candidate; the row between keeps them apart.
  EXPECT_EQ(lined_up("a,b,c,d,e,f\n1,2,3,4,,\nz,z,z,z,z,z\n", "a,b,c,d,e,f\nq,q,q,q,q,q\n1,2,x,y,5,6\n"),
            (std::vector<Listed>{{"1", {}, 0}, {"1 \u2192 2", 0, 1}, {"2", 1, {}}}));
}

TEST(AlignedPairs, SameLengthBlocksPairByPlace) {
  EXPECT_EQ(lined_up("k,v\ns,s\na,1\nb,2\nc,3\n", "k,v\ns,s\nx,7\ny,8\nz,9\n"),
            (std::vector<Listed>{{"1", 0, 0}, {"2", 1, 1}, {"3", 2, 2}, {"4", 3, 3}}));
  // Three rows against four are not paired by place, and the removed rows all come before the
  // added ones.
  EXPECT_EQ(lined_up("k,v\ns,s\na,1\nb,2\nc,3\n", "k,v\ns,s\nx,7\ny,8\nz,9\nw,0\n"),
            (std::vector<Listed>{{"1", 0, 0}, {"2", 1, {}}, {"3", 2, {}}, {"4", 3, {}}, {"2", {}, 1},
                                 {"3", {}, 2}, {"4", {}, 3}, {"5", {}, 4}}));
}

TEST(AlignedPairs, RemovedRowsAboveEveryPairComeFirst) {
  // The pair of an equal run is keyed by its right row.
  EXPECT_EQ(lined_up("k,v\nq,q\nr,r\na,1\n", "k,v\na,1\n"),
            (std::vector<Listed>{{"1", 0, {}}, {"2", 1, {}}, {"1", 2, 0}}));
}

TEST(AlignedPairs, ToleranceLinesUpNumbersThatAreClose) {
  CsvCompareOptions options;
  options.number_tolerance = 0.5;
  EXPECT_EQ(lined_up("k,v\na,1\nb,2\nc,3\n", "k,v\na,1\nb,2.2\nc,3\n", options),
            (std::vector<Listed>{{"1", 0, 0}, {"2", 1, 1}, {"3", 2, 2}}));
}

TEST(CsvDifferences, CountsOneSidedPairsAndDifferingColumns) {
  const Table left = table_of("a,b\n1,2\n");
  const Table right = table_of("a,c\n1,3\n");
  // In the first pair b and c each exist on one side and count 2, the second pair adds 1 and the
  // pair with no side adds 0, giving 3; ignoring b leaves 2.
  const std::vector<RowPair> pairs{{{}, 0, 0}, {{}, 0, std::nullopt}, {{}, std::nullopt, std::nullopt}};
  EXPECT_EQ(csv_differences(pairs, left, right, {}, {}), 3u);
  EXPECT_EQ(csv_differences(pairs, left, right, {}, ColumnSet{"b"}), 2u);
}

}  // namespace
}  // namespace quorvel::comparison::csv
