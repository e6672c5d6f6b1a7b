/*
 * Pins down which lines count as markers, which width is read, what is reported for broken blocks,
 * and how the sides are rebuilt. Most cases feed a short literal to parse and compare block
 * counts, ranges or exact problem messages; the later tests go through scan and resolve, which
 * build on the same parse. The message texts are compared word for word, so rewording one in the
 * parser means changing it here too.
 */
#include "formats/conflict_markers/conflict_markers.hpp"

#include <gtest/gtest.h>

#include "base/value/json_writer.hpp"

namespace quorvel::comparison::conflict_markers {
namespace {

// Turns a byte range back into text, so that the expectations can show sections and not offsets.
std::string section(std::string_view text, ByteRange range) {
  return std::string(text.substr(range.start, range.end - range.start));
}

TEST(ConflictMarkerReading, OneBlockWithItsSectionsAndLabels) {
  const std::string text = "a\n<<<<<<< mine\no\n||||||| old\nb\n=======\nt\n>>>>>>> yours\nz\n";
  const Parsed parsed = parse(text);
  ASSERT_EQ(parsed.conflicts.size(), 1u);
  EXPECT_TRUE(parsed.problems.empty());
  const Conflict& c = parsed.conflicts[0];
  EXPECT_EQ(c.ours_label, "mine");
  EXPECT_EQ(c.theirs_label, "yours");
  ASSERT_TRUE(c.base);
  EXPECT_EQ(c.base->label, "old");
  // A section runs from the end of one marker line to the start of the next, so it keeps its own
  // line breaks and contains no marker.
  EXPECT_EQ(section(text, c.base->range), "b\n");
  EXPECT_EQ(section(text, c.ours), "o\n");
  EXPECT_EQ(section(text, c.theirs), "t\n");
  EXPECT_EQ(section(text, c.block), "<<<<<<< mine\no\n||||||| old\nb\n=======\nt\n>>>>>>> yours\n");
  EXPECT_EQ(c.start_line, 2u);
  EXPECT_EQ(c.end_line, 8u);
}

TEST(ConflictMarkerReading, WhatIsAMarkerLine) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t conflicts;
  };
  // In the cases with 0 conflicts at least one needed marker fails to qualify. With "======= no"
  // the separator is missing, so the closing marker ends the block as incomplete; with six
  // characters no line is a marker at all.
  const Case cases[] = {
      {"labels after one space", "<<<<<<<  two spaces\n=======\n>>>>>>> x\n", 1},
      {"a letter right after the run", "<<<<<<<x\n=======\n>>>>>>>\n", 0},
      {"a separator with text is content", "<<<<<<<\n======= no\n>>>>>>>\n", 0},
      {"six characters are no marker", "<<<<<<\n======\n>>>>>>\n", 0},
      {"a last line without a break", "<<<<<<<\n=======\n>>>>>>>", 1},
      {"carriage returns alone", "<<<<<<<\rx\r=======\ry\r>>>>>>>\r", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text).conflicts.size(), c.conflicts) << c.name;
  const Parsed spaced = parse("<<<<<<<  two spaces\n=======\n>>>>>>>\n");
  ASSERT_EQ(spaced.conflicts.size(), 1u);
  // Only the first of the two spaces separates the label from the run, and the second belongs to
  // the label.
  EXPECT_EQ(spaced.conflicts[0].ours_label, " two spaces");
  EXPECT_EQ(spaced.conflicts[0].theirs_label, "");
}

TEST(ConflictMarkerReading, WiderMarkers) {
  // Eight-character markers are read when the text has no seven-character opening marker...
  const Parsed eight = parse("<<<<<<<< a\n=======\ninside\n========\n>>>>>>>> b\n");
  ASSERT_EQ(eight.conflicts.size(), 1u);
  EXPECT_EQ(eight.conflicts[0].ours_label, "a");
  EXPECT_EQ(eight.conflicts[0].end_line, 5u);
  // ...or when the seven-character reading finds no complete block.
  const Parsed fallback = parse("<<<<<<< open\n<<<<<<<< a\n========\n>>>>>>>> b\n");
  ASSERT_EQ(fallback.conflicts.size(), 1u);
  EXPECT_EQ(fallback.conflicts[0].start_line, 2u);
  EXPECT_TRUE(fallback.problems.empty());
  // A line of eight "<" in a text read with seven-character markers is content.
  const std::string text = "<<<<<<< x\n<<<<<<<<\n=======\n>>>>>>> y\n";
  const Parsed seven = parse(text);
  ASSERT_EQ(seven.conflicts.size(), 1u);
  // The other direction: the seven-character reading completes a block, so the eight-character
  // opening marker is never tried and stays in ours.
  EXPECT_EQ(section(text, seven.conflicts[0].ours), "<<<<<<<<\n");
}

TEST(ConflictMarkerReading, Problems) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<MarkerProblem> problems;
  };
  // Only widths with an opening marker are read, which is why a lone closing or base marker gives
  // no problem at all, and why the eight-wide base marker before a seven-wide opening goes
  // unmentioned. A repeated base or separator abandons the conflict, so those cases also expect
  // the closing marker to be reported as outside. In the nested case the inner block completes,
  // which leaves a single problem.
  const Case cases[] = {
      {"an end outside",
       ">>>>>>> theirs side\n<<<<<<<\n",
       {{1, "The end marker >>>>>>> is not inside a conflict"},
        {2, "The conflict that starts here has no end marker (>>>>>>>)"}}},
      {"no opening marker at all", "x\n>>>>>>> theirs side\n", {}},
      {"a base outside", "|||||||| base\n<<<<<<< a\n", {{2, "The conflict that starts here has no end marker (>>>>>>>)"}}},
      {"a base outside, seven wide", "|||||||\n", {}},
      {"a separator outside", "=======\n<<<<<<<\n", {{2, "The conflict that starts here has no end marker (>>>>>>>)"}}},
      {"no end marker", "a\n<<<<<<<\nb\n=======\n", {{2, "The conflict that starts here has no end marker (>>>>>>>)"}}},
      {"a conflict inside a conflict",
       "<<<<<<<\n<<<<<<<\n=======\n>>>>>>>\n",
       {{2, "A conflict starts inside the conflict that starts at line 1"}}},
      {"a second base marker",
       "<<<<<<<\n|||||||\n|||||||\n=======\n>>>>>>>\n",
       {{3, "The conflict that starts at line 1 has a second base marker, or one after its separator (=======)"},
        {5, "The end marker >>>>>>> is not inside a conflict"}}},
      {"a base marker after the separator",
       "<<<<<<<\n=======\n||||||| b\n>>>>>>>\n",
       {{3, "The conflict that starts at line 1 has a second base marker, or one after its separator (=======)"},
        {4, "The end marker >>>>>>> is not inside a conflict"}}},
      {"a second separator",
       "<<<<<<<\n=======\n=======\n>>>>>>>\n",
       {{3, "The conflict that starts at line 1 has a second separator (=======)"},
        {4, "The end marker >>>>>>> is not inside a conflict"}}},
      {"an end without a separator",
       "<<<<<<<\na\n>>>>>>> t\n",
       {{3, "The conflict that starts at line 1 ends without a separator (=======)"}}},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.text);
    EXPECT_EQ(parsed.problems, c.problems) << c.name;
  }
  // Problems of a reading that finds a block are its own; the base marker outside names its run.
  const Parsed named = parse("||||||| base\n<<<<<<<\n=======\n>>>>>>>\n");
  // A block and a problem can come from the same reading: the stray base marker does not keep the
  // block after it from being found.
  EXPECT_EQ(named.conflicts.size(), 1u);
  EXPECT_EQ(named.problems, (std::vector<MarkerProblem>{{1, "The base marker ||||||| is not inside a conflict"}}));
}

TEST(ConflictMarkerScanning, RegionsAndBaseAvailability) {
  const ConflictMarkerScan none = scan("plain\ntext\n");
  EXPECT_EQ(none.conflicts, 0u);
  EXPECT_FALSE(none.base_available);
  const ConflictMarkerScan both = scan(
      "<<<<<<< a\n||||||| b\n=======\n>>>>>>> c\n"
      "<<<<<<< d\n=======\n>>>>>>> e\n");
  ASSERT_EQ(both.conflicts, 2u);
  // One block without a base marker is enough to make the base unavailable, although the first
  // block has one.
  EXPECT_FALSE(both.base_available);
  EXPECT_EQ(both.regions[0], (ConflictMarkerRegion{1, 4, "a", "b", "c"}));
  EXPECT_EQ(both.regions[1], (ConflictMarkerRegion{5, 7, "d", std::nullopt, "e"}));
  // A base section with no lines still counts as a base, because the marker decides and not the
  // content.
  EXPECT_TRUE(scan("<<<<<<<\n|||||||\n=======\n>>>>>>>\n").base_available);
  EXPECT_EQ(value::to_compact_json(to_value(both.regions[0])),
            R"({"startLine":1,"endLine":4,"oursLabel":"a","baseLabel":"b","theirsLabel":"c"})");
  // The baseLabel key is left out entirely and not written as null.
  EXPECT_EQ(value::to_compact_json(to_value(both.regions[1])), R"({"startLine":5,"endLine":7,"oursLabel":"d","theirsLabel":"e"})");
  EXPECT_EQ(value::to_compact_json(to_value(MarkerProblem{3, "m"})), R"({"line":3,"message":"m"})");
}

TEST(ConflictMarkerResolving, SidesRebuilt) {
  // The text starts with a byte order mark, the second block has empty ours and base sections, and
  // the last line has no break. Each of these has to survive the rebuilding.
  const std::string text =
      "\xEF\xBB\xBF<<<<<<< o\nours 1\n||||||| b\nbase 1\n=======\ntheirs 1\n>>>>>>> t\nmiddle\n"
      "<<<<<<< o2\n||||||| b2\n=======\ntheirs 2\n>>>>>>> t2\nend";
  const auto resolved = resolve(text);
  ASSERT_TRUE(resolved) << resolved.error();
  // The second block adds nothing to ours, so "middle" and its break are followed directly by
  // "end".
  EXPECT_EQ(resolved->ours, "\xEF\xBB\xBFours 1\nmiddle\nend");
  EXPECT_EQ(resolved->theirs, "\xEF\xBB\xBFtheirs 1\nmiddle\ntheirs 2\nend");
  // The literal is split because the hex escape would otherwise go on into the letters b and a of
  // "base", which are hex digits too.
  EXPECT_EQ(resolved->base, "\xEF\xBB\xBF" "base 1\nmiddle\nend");
  EXPECT_EQ(resolved->ours_label, "o");
  EXPECT_EQ(resolved->theirs_label, "t");
  EXPECT_EQ(resolved->base_label, "b");
  EXPECT_EQ(resolved->result.merged, text);
  EXPECT_EQ(resolved->result.conflicts, 2u);
  EXPECT_FALSE(resolved->result.clean);
  ASSERT_EQ(resolved->result.conflict_regions.size(), 2u);
  EXPECT_EQ(resolved->result.conflict_regions[0],
            (domain::MergeConflictRegion{1, "base 1\n", "ours 1\n", "theirs 1\n",
                                         "<<<<<<< o\nours 1\n||||||| b\nbase 1\n=======\ntheirs 1\n>>>>>>> t\n"}));
  // Ids count from 1 in the order of the blocks.
  EXPECT_EQ(resolved->result.conflict_regions[1].id, 2u);
  EXPECT_EQ(resolved->result.conflict_regions[1].ours, "");
}

TEST(ConflictMarkerResolving, NoBaseWhenABlockLacksOne) {
  const auto resolved = resolve("<<<<<<< a\nx\n=======\ny\n>>>>>>> b\n<<<<<<< c\np\n||||||| d\nq\n=======\nr\n>>>>>>> e\n");
  ASSERT_TRUE(resolved);
  // The first block has no base marker, so no base text is built, although the second block's own
  // section is still recorded in its region.
  EXPECT_FALSE(resolved->base);
  // The label comes from the first block only; the second block's "d" is not used in its place.
  EXPECT_FALSE(resolved->base_label);
  EXPECT_EQ(resolved->result.conflict_regions[0].base, "");
  EXPECT_EQ(resolved->result.conflict_regions[1].base, "q\n");
}

TEST(ConflictMarkerResolving, Refusals) {
  EXPECT_EQ(resolve("no markers\n").error(), "The text has no merge conflict markers");
  // Empty text is refused with the same message as text without markers.
  EXPECT_EQ(resolve("").error(), "The text has no merge conflict markers");
  EXPECT_EQ(resolve("<<<<<<<\n").error(), "Line 1: The conflict that starts here has no end marker (>>>>>>>)");
  EXPECT_EQ(resolve(">>>>>>>\n<<<<<<<\n").error(),
            "Line 1: The end marker >>>>>>> is not inside a conflict (1 more problem with conflict markers)");
  // The stray base marker and the unclosed conflict make two others, which brings in the plural.
  EXPECT_EQ(resolve(">>>>>>>\n|||||||\n<<<<<<<\n").error(),
            "Line 1: The end marker >>>>>>> is not inside a conflict (2 more problems with conflict markers)");
}

}  // namespace
}  // namespace quorvel::comparison::conflict_markers
