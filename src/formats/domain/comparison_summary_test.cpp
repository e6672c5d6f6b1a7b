/*
 * Covers the three uses of the counts: the warning note, the total and the JSON. The note tests
 * set total by hand instead of calling counted_total, so they can also try combinations that it
 * would not produce.
 */
#include "formats/domain/comparison_summary.hpp"

#include <gtest/gtest.h>

#include "base/value/json_writer.hpp"

namespace quorvel::domain {
namespace {

TEST(ComparisonSummary, NoWarningsNoNote) {
  ComparisonSummary s;
  s.added = 3;
  s.total = 3;
  EXPECT_EQ(s.warning_note(), std::nullopt);
}

TEST(ComparisonSummary, WarningNotes) {
  struct Case {
    std::uint64_t warnings;
    std::uint64_t beyond_kinds;
    std::string note;
  };
  // Each note depends on how the warnings compare with the part of the total beyond the kinds:
  // none counted, some counted, or at least as many as there are warnings. The case of 5 beyond 3
  // must read as all counted.
  const Case cases[] = {
      {1, 1, "1 warning, counted as a difference"},
      {1, 0, "1 warning, not counted as a difference"},
      {3, 0, "3 warnings, not counted as differences"},
      {3, 1, "3 warnings: 1 counted as a difference, 2 not counted"},
      {3, 2, "3 warnings: 2 counted as differences, 1 not counted"},
      {3, 5, "3 warnings, counted as differences"},
      {2500, 2500, "2500 warnings, counted as differences"},
  };
  for (const Case& c : cases) {
    ComparisonSummary s;
    s.added = 2;
    s.changed = 1;
    s.moved = 1;
    s.warnings = c.warnings;
    // The 4 is the kind sum set above: 2 added, 1 changed and 1 moved.
    s.total = 4 + c.beyond_kinds;
    EXPECT_EQ(s.warning_note(), c.note);
  }
}

TEST(ComparisonSummary, TotalBelowTheKindSumIsNotCounted) {
  ComparisonSummary s;
  s.added = 5;
  s.warnings = 2;
  // A total of 1 below a kind sum of 5 must not wrap into a huge number of counted warnings.
  s.total = 1;
  EXPECT_EQ(s.warning_note(), "2 warnings, not counted as differences");
}

TEST(CountedTotal, UnverifiedWarningsAlwaysCountOthersOnRequest) {
  ComparisonSummary summary;
  summary.warnings = 3;
  summary.unverified_warnings = 1;
  EXPECT_EQ(counted_total(summary, false), 1u);
  // The 1 unverified warning plus the other 2 make 3, so none is counted twice.
  EXPECT_EQ(counted_total(summary, true), 3u);
  // More unverified warnings than warnings count as the warnings; formatting never counts.
  summary.unverified_warnings = 7;
  summary.formatting = 4;
  EXPECT_EQ(counted_total(summary, false), 3u);
}

TEST(ComparisonSummaryJson, EqualSidesWriteSixZeroKeys) {
  EXPECT_EQ(value::to_compact_json(to_value(ComparisonSummary{})),
            R"({"added":0,"removed":0,"changed":0,"typeChanges":0,"warnings":0,"total":0})");
}

TEST(ComparisonSummaryJson, NonZeroOptionalCountsTakeTheirPlaces) {
  ComparisonSummary moved_only;
  moved_only.moved = 2;
  EXPECT_EQ(value::to_compact_json(to_value(moved_only)),
            R"({"added":0,"removed":0,"changed":0,"typeChanges":0,"warnings":0,"total":0,"moved":2})");
  // The values follow the declaration order of the fields, so each number in the JSON shows which
  // field it came from.
  ComparisonSummary all{1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(value::to_compact_json(to_value(all)),
            R"({"added":1,"removed":2,"changed":3,"typeChanges":4,"warnings":5,"unverifiedWarnings":6,)"
            R"("total":7,"formatting":8,"moved":9})");
}

}  // namespace
}  // namespace quorvel::domain
