/*
 * Checks the wording of the archive descriptions: singular and plural forms, digit grouping, the
 * left-out clause and the clause for a shortened listing.
 */
#include "engines/folder/comparison/archive_contents.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace quorvel::comparison::folder {
namespace {

TEST(DifferingDescription, CountsClausesAndTails) {
  // Each row holds differing, entries, listed, left out and the expected text. Rows with listed
  // below entries expect the closing clause, with its own wording when just one is listed.
  const std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::string_view> cases[] = {
      {1, 40, 40, 0, "1 of 40 archive entries differs"},
      {1, 1, 1, 0, "1 of 1 archive entry differs"},
      {2, 12'345, 10'000, 0, "2 of 12,345 archive entries differ; the first 10,000 are listed, and the archive comparison lists them all"},
      {3, 5, 1, 0, "3 of 5 archive entries differ; the first is listed, and the archive comparison lists them all"},
      {2, 9, 9, 1, "2 of 9 archive entries differ; the folder's filters leave out 1 more entry"},
      {2, 9, 9, 1'200, "2 of 9 archive entries differ; the folder's filters leave out 1,200 more entries"},
  };
  for (const auto& [differing, entries, listed, left_out, expected] : cases)
    EXPECT_EQ(differing_description(differing, entries, listed, left_out), expected);
  // Zero must give an empty string, because callers append the clause unconditionally.
  EXPECT_EQ(left_out_clause(0), "");
}

}  // namespace
}  // namespace quorvel::comparison::folder
