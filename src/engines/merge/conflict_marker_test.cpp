/*
 * Checks the exact bytes of conflict blocks, then feeds blocks to the conflict marker reader and
 * compares what comes back. The exact tests cover default, given and empty labels and missing
 * final breaks; the round trip runs label sets against the three line endings.
 */
#include "engines/merge/conflict_marker.hpp"

#include <gtest/gtest.h>

#include "formats/conflict_markers/conflict_markers.hpp"

namespace quorvel::comparison::merge {
namespace {

TEST(ConflictMarkerWriting, DefaultLabelsNameTheConflict) {
  EXPECT_EQ(conflict_marker(2, std::nullopt, "o\n", "b\n", "t\n", MarkerLineEnding::Lf),
            "<<<<<<< OURS (conflict 2)\no\n||||||| BASE\nb\n=======\nt\n>>>>>>> THEIRS\n");
}

TEST(ConflictMarkerWriting, GivenLabels) {
  // With no base label the "b\n" passed below must not appear in the block. The empty theirs label
  // gives a marker without a trailing space.
  const ConflictLabels two_way{"mine", "", std::nullopt};
  EXPECT_EQ(conflict_marker(1, two_way, "o\n", "b\n", "t\n", MarkerLineEnding::Lf), "<<<<<<< mine\no\n=======\nt\n>>>>>>>\n");
  const ConflictLabels empty_base{"", "yours", ""};
  // Only the marker lines take CRLF: sections that already end with "\n" keep it.
  EXPECT_EQ(conflict_marker(1, empty_base, "o\n", "b\n", "t\n", MarkerLineEnding::CrLf),
            "<<<<<<<\r\no\n|||||||\r\nb\n=======\r\nt\n>>>>>>> yours\r\n");
}

TEST(ConflictMarkerWriting, SectionsGetABreakWhenTheyLackOne) {
  // "o" gains a break, "t\r" already has one, and the empty base adds nothing after its marker.
  EXPECT_EQ(conflict_marker(1, std::nullopt, "o", "", "t\r", MarkerLineEnding::Cr),
            "<<<<<<< OURS (conflict 1)\ro\r||||||| BASE\r=======\rt\r>>>>>>> THEIRS\r");
  std::string out;
  append_section(out, "", MarkerLineEnding::CrLf);
  EXPECT_EQ(out, "");
  append_section(out, "x", MarkerLineEnding::CrLf);
  EXPECT_EQ(out, "x\r\n");
}

TEST(ConflictMarkerWriting, BlocksReadBackWithTheirLabelsAndSections) {
  const std::optional<ConflictLabels> label_sets[] = {
      std::nullopt,
      ConflictLabels{"ours side", "theirs side", "base side"},
      ConflictLabels{"", "", std::nullopt},
      ConflictLabels{"  spaced", "t", ""},
  };
  for (const MarkerLineEnding ending : {MarkerLineEnding::Lf, MarkerLineEnding::CrLf, MarkerLineEnding::Cr}) {
    const std::string_view line_break = line_break_of(ending);
    for (const auto& labels : label_sets) {
      // The ours section lacks a final break, so the region read back should hold the one added by
      // the writer.
      const std::string text = "before\n" + conflict_marker(1, labels, "o1\no2", "b\n", "", ending) + "after\n";
      const auto read = conflict_markers::resolve(text);
      ASSERT_TRUE(read) << read.error();
      ASSERT_EQ(read->result.conflict_regions.size(), 1u);
      const auto& region = read->result.conflict_regions[0];
      EXPECT_EQ(region.ours, "o1\no2" + std::string(line_break));
      EXPECT_EQ(region.theirs, "");
      EXPECT_EQ(read->ours_label, labels ? labels->ours : "OURS (conflict 1)");
      EXPECT_EQ(read->theirs_label, labels ? labels->theirs : "THEIRS");
      const std::optional<std::string> base_label = labels ? labels->base : std::optional<std::string>("BASE");
      EXPECT_EQ(read->base_label, base_label);
      EXPECT_EQ(region.base, base_label ? "b\n" : "");
    }
  }
}

}  // namespace
}  // namespace quorvel::comparison::merge
