/*
 * Checks that `walk_pairs` gives the records of a walk in order, whether or not it cuts the list
 * into runs. The long lists pass `pairs_worth_runs`, so on a machine with several cores their
 * visits run on several threads at once. The last test sends whole JSON texts through the
 * comparison instead of a hand-written visit.
 */
#include "engines/structured/pair_runs.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engines/structured/structured_test_support.hpp"

namespace quorvel::comparison::structured {
namespace {

using testing::lines_of;

// The path carries the pair and the record within it, so a record out of place shows in a
// comparison.
domain::StructuredDifference record_of(std::size_t i, std::size_t k = 0) {
  domain::StructuredDifference d;
  d.path = std::to_string(i) + "." + std::to_string(k);
  return d;
}

TEST(PairRuns, LongListKeepsTheOrderOfAWalkInOrder) {
  Differences differences{record_of(99'999)};
  walk_pairs(5'000, differences, [](std::size_t i, Differences& out) {
    if (i % 3 == 0) out.push_back(record_of(i));
    return true;
  });
  // Of 0 to 4,999, the multiples of 3 number 1,667; the record already in the list must stay in
  // front of them.
  ASSERT_EQ(differences.size(), 1u + 1'667u);
  EXPECT_EQ(differences[0].path, "99999.0");
  for (std::size_t n = 1; n < differences.size(); ++n) EXPECT_EQ(differences[n].path, record_of(3 * (n - 1)).path);
}

TEST(PairRuns, PastTheCapTheRecordsAreThoseOfAWalkInOrder) {
  // In order, the walk stops at the first pair met with more than the cap already listed.
  Differences differences;
  walk_pairs(1'000, differences, [](std::size_t i, Differences& out) {
    // Within a run `out` is that run's own list, at most 63 pairs here, so no run stops by itself.
    // Only the joined total passes the cap, and that forces the second walk in order.
    if (out.size() > difference_cap) return false;
    for (std::size_t k = 0; k < 100; ++k) out.push_back(record_of(i, k));
    return true;
  });
  // Pair 500 finds the list exactly at the cap and still adds its 100 records; pair 501 is the
  // first to find more and stops.
  ASSERT_EQ(differences.size(), difference_cap + 100);
  EXPECT_EQ(differences.front().path, "0.0");
  EXPECT_EQ(differences.back().path, "500.99");
}

TEST(PairRuns, AFailureLeavesAsInOrder) {
  Differences differences;
  EXPECT_THROW(walk_pairs(1'000, differences,
                          [](std::size_t i, Differences& out) {
                            if (i == 700) throw std::runtime_error("no room");
                            out.push_back(record_of(i));
                            return true;
                          }),
               std::runtime_error);
  // Records from failed runs are dropped. The walk in order then appends pairs 0 to 699 and throws
  // again at 700, this time to the caller.
  EXPECT_EQ(differences.size(), 700u);
}

TEST(PairRuns, ShortListIsWalkedInOrder) {
  Differences differences;
  walk_pairs(3, differences, [](std::size_t i, Differences& out) {
    out.push_back(record_of(i));
    // Pair 1 appends before it returns false, so its record stays and pair 2 is never visited.
    return i < 1;
  });
  ASSERT_EQ(differences.size(), 2u);
  EXPECT_EQ(differences[1].path, "1.0");
}

std::string members(std::size_t count, std::size_t changed_every, bool keyed) {
  std::string text = keyed ? "[" : "{";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    // With 2,000 members and a step of 500, members 0, 500, 1000 and 1500 change; a step of 0
    // changes none.
    const std::size_t v = changed_every > 0 && i % changed_every == 0 ? i + 1 : i;
    if (keyed) text += fmt::format(R"({{"id":{},"v":{}}})", i, v);
    else text += fmt::format(R"("m{}":{{"v":{}}})", i, v);
  }
  if (changed_every > 0) text += keyed ? R"(,{"id":"extra"})" : R"(,"extra":1)";
  text += keyed ? "]" : "}";
  return text;
}

TEST(PairRuns, LargeObjectsAndKeyedArraysListTheirChangesInOrder) {
  const auto object_lines = lines_of(members(2'000, 0, false), members(2'000, 500, false));
  ASSERT_EQ(object_lines.size(), 5u);
  EXPECT_EQ(object_lines[0], "changed $.m0.v | Value at $.m0.v changed");
  EXPECT_EQ(object_lines[3], "changed $.m1500.v | Value at $.m1500.v changed");
  EXPECT_EQ(object_lines[4], "added $.extra | $.extra was added");

  const auto keyed_lines = lines_of(members(2'000, 0, true), members(2'000, 500, true));
  ASSERT_EQ(keyed_lines.size(), 5u);
  // The common ids keep their order, so no reordering record comes first and index 1 is the second
  // change.
  EXPECT_EQ(keyed_lines[1], "changed $[id=500].v | Value at $[id=500].v changed");
  EXPECT_EQ(keyed_lines[4], "added $[id=extra] | Array item $[id=extra] was added");
}

}  // namespace
}  // namespace quorvel::comparison::structured
