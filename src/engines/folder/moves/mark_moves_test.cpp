/*
 * Runs the move search on hand-made lists with digests from small maps, then reads descriptions
 * and peer paths back from the changed records. A table covers which files pair and what is
 * written; separate tests cover ties settled by earlier pairs, errors, the order in which digests
 * are asked for, and recorded hashes. The last tests call the pairing class and the edit distances
 * directly, where a single key or bound can be set apart.
 */
#include "engines/folder/moves/mark_moves.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>

#include "engines/folder/moves/differences_test_support.hpp"
#include "engines/folder/moves/move_pairing.hpp"

namespace quorvel::comparison::folder_moves {
namespace {

using Differences = std::vector<domain::FolderEntryDifference>;

// Every file's digest is its content letter, given per path.
DigestSource contents(const Differences& list, std::map<std::string, std::string> by_path) {
  // Holds the list by reference and the map by copy, so the list must outlive the source. The side
  // is ignored. A path missing from the map has no digest, which is how a case plays an unreadable
  // file.
  return [&list, by_path](std::size_t index, Side) -> Digest {
    const auto found = by_path.find(list[index].relative_path);
    if (found == by_path.end()) return std::optional<std::string>();
    return std::optional(found->second);
  };
}

// An empty `peer` demands that the record has no peer path at all.
struct Expected {
  std::string path;
  std::string description;
  std::optional<std::string> peer;
};

// `expected` may name only some of the files in `list`; the others go unchecked.
struct Case {
  std::string name;
  Differences list;
  std::map<std::string, std::string> digests;
  std::vector<Expected> expected;
};

TEST(MarkMoves, PairsAndTexts) {
  // The descriptions that a record must still carry when it found no partner.
  const std::string removed = "Exists only on the left";
  const std::string added = "Exists only on the right";
  // In "same name before any name", c/two.txt takes b/two.txt in the name pass, which leaves
  // a/one.txt for d/other.txt in the last one. In "longer exact suffix wins", b/2/f.txt shares two
  // components with the target and a/1/f.txt only one. In the last case the digests are equal, but
  // sizes 10 and 11 rule the files out before any digest is asked for.
  const std::vector<Case> cases = {
      {"move", {entry('-', "a/x.txt"), entry('+', "b/x.txt")}, {{"a/x.txt", "A"}, {"b/x.txt", "A"}},
       {{"a/x.txt", "Moved to b/x.txt", "b/x.txt"}, {"b/x.txt", "Moved from a/x.txt", "a/x.txt"}}},
      {"unique match under another name", {entry('-', "a.txt"), entry('+', "b/c.txt")}, {{"a.txt", "A"}, {"b/c.txt", "A"}},
       {{"a.txt", "Moved to b/c.txt", "b/c.txt"}, {"b/c.txt", "Moved from a.txt", "a.txt"}}},
      {"rename at the top", {entry('+', "old-notes.txt"), entry('-', "notes.txt")},
       {{"notes.txt", "A"}, {"old-notes.txt", "A"}},
       {{"notes.txt", "Renamed to old-notes.txt", "old-notes.txt"},
        {"old-notes.txt", "Renamed from notes.txt", "notes.txt"}}},
      {"letter case only", {entry('+', "docs/README.md"), entry('-', "docs/Readme.md")},
       {{"docs/Readme.md", "A"}, {"docs/README.md", "A"}},
       {{"docs/Readme.md", "Renamed to README.md (letter case only)", "docs/README.md"},
        {"docs/README.md", "Renamed from Readme.md (letter case only)", "docs/Readme.md"}}},
      {"letter case beyond ASCII", {entry('-', "d/ÄBC"), entry('+', "d/äbc")}, {{"d/ÄBC", "A"}, {"d/äbc", "A"}},
       {{"d/ÄBC", "Renamed to äbc (letter case only)", "d/äbc"}}},
      {"parents differing in case move", {entry('-', "Docs/x.txt"), entry('+', "docs/x.txt")},
       {{"Docs/x.txt", "A"}, {"docs/x.txt", "A"}}, {{"Docs/x.txt", "Moved to docs/x.txt", "docs/x.txt"}}},
      {"longer exact suffix wins", {entry('-', "a/1/f.txt"), entry('-', "b/2/f.txt"), entry('+', "c/2/f.txt")},
       {{"a/1/f.txt", "A"}, {"b/2/f.txt", "A"}, {"c/2/f.txt", "A"}},
       {{"a/1/f.txt", removed, {}}, {"b/2/f.txt", "Moved to c/2/f.txt", "c/2/f.txt"}}},
      {"lower index on a tie", {entry('-', "a/f.txt"), entry('-', "b/f.txt"), entry('+', "c/f.txt")},
       {{"a/f.txt", "A"}, {"b/f.txt", "A"}, {"c/f.txt", "A"}},
       {{"a/f.txt", "Moved to c/f.txt", "c/f.txt"}, {"b/f.txt", removed, {}}}},
      {"first added of two gets the one removed", {entry('-', "a/f.txt"), entry('+', "b/f.txt"), entry('+', "c/f.txt")},
       {{"a/f.txt", "A"}, {"b/f.txt", "A"}, {"c/f.txt", "A"}},
       {{"b/f.txt", "Moved from a/f.txt", "a/f.txt"}, {"c/f.txt", added, {}}}},
      {"any name when no name matches", {entry('-', "old/x.bin"), entry('-', "old/z.bin"), entry('+', "new/y.bin")},
       {{"old/x.bin", "A"}, {"old/z.bin", "A"}, {"new/y.bin", "A"}},
       {{"old/x.bin", "Moved to new/y.bin", "new/y.bin"}, {"old/z.bin", removed, {}}}},
      {"same name before any name",
       {entry('-', "a/one.txt"), entry('-', "b/two.txt"), entry('+', "c/two.txt"), entry('+', "d/other.txt")},
       {{"a/one.txt", "A"}, {"b/two.txt", "A"}, {"c/two.txt", "A"}, {"d/other.txt", "A"}},
       {{"b/two.txt", "Moved to c/two.txt", "c/two.txt"}, {"a/one.txt", "Moved to d/other.txt", "d/other.txt"}}},
      {"empty files never pair", {entry('-', "a/e", 0), entry('+', "b/e", 0)}, {{"a/e", "E"}, {"b/e", "E"}},
       {{"a/e", removed, {}}, {"b/e", added, {}}}},
      {"folders and links never pair", {entry('-', "a", 10, "directory"), entry('+', "b", 10, "symlink")},
       {{"a", "A"}, {"b", "A"}}, {{"a", removed, {}}, {"b", added, {}}}},
      {"different contents", {entry('-', "a/x"), entry('+', "b/x")}, {{"a/x", "A"}, {"b/x", "B"}},
       {{"a/x", removed, {}}}},
      {"unreadable file stays", {entry('-', "a/x"), entry('+', "b/x")}, {{"b/x", "A"}}, {{"a/x", removed, {}}}},
      {"sizes must have a counterpart", {entry('-', "a/x", 10), entry('+', "b/x", 11)}, {{"a/x", "A"}, {"b/x", "A"}},
       {{"a/x", removed, {}}}},
  };
  for (const auto& c : cases) {
    // The source reads this same copy while the search runs, which works because `relative_path`
    // is never written.
    Differences list = c.list;
    ASSERT_TRUE(mark_moves(list, contents(list, c.digests))) << c.name;
    for (const auto& e : c.expected) {
      const auto found = std::ranges::find(list, e.path, &domain::FolderEntryDifference::relative_path);
      // Must stop the test here, as the next lines dereference the iterator.
      ASSERT_NE(found, list.end()) << c.name;
      EXPECT_EQ(found->description, e.description) << c.name << " " << e.path;
      EXPECT_EQ(found->move_peer_path, e.peer) << c.name << " " << e.path;
    }
  }
}

TEST(MarkMoves, UsualDestinationBreaksTies) {
  // Two files of src went to lib; for a third target in lib, src/f wins over lix/f although
  // lix/f comes first and its folder is nearer to lib.
  Differences list = {entry('-', "lix/f"), entry('-', "src/a"), entry('-', "src/b"), entry('-', "src/f"),
                      entry('+', "lib/a"),   entry('+', "lib/b"), entry('+', "lib/f"), entry('+', "zzz/f")};
  std::map<std::string, std::string> digests = {{"src/a", "A"}, {"lib/a", "A"}, {"src/b", "B"}, {"lib/b", "B"}, {"lix/f", "F"},
                                                {"src/f", "F"}, {"lib/f", "F"}, {"zzz/f", "F"}};
  // The A and B files pair in the first pass and make lib the usual destination of src. All F
  // files are named f, so lib/f meets lix/f and src/f in the second pass with equal suffixes; the
  // usual destination decides before distance, which is 1 from lix and 3 from src.
  ASSERT_TRUE(mark_moves(list, contents(list, digests)));
  EXPECT_EQ(list[3].move_peer_path, "lib/f");
  // zzz/f chooses after lib/f and takes the one candidate left.
  EXPECT_EQ(list[0].move_peer_path, "zzz/f");
}

// All four files share one digest, so without the error they would pair.
TEST(MarkMoves, AnErrorChangesNothing) {
  Differences list = {entry('-', "a/x"), entry('+', "b/x"), entry('-', "a/y"), entry('+', "b/y")};
  const Differences before = list;
  int asked = 0;
  const DigestSource failing = [&](std::size_t index, Side side) -> Digest {
    ++asked;
    // Index 3 is the last file asked for: removed files 0 and 2 come first, then added files 1 and
    // 3. The error thus arrives when three digests are already in hand, and the count of 4 below
    // confirms the order.
    if (side == Side::right && index == 3) return std::unexpected(errors::AppError::native("Comparison canceled"));
    return std::optional<std::string>("A");
  };
  const auto result = mark_moves(list, failing);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Comparison canceled");
  EXPECT_EQ(list, before);
  EXPECT_EQ(asked, 4);
}

TEST(MarkMoves, AddedFilesAreNotHashedWithoutRemovedDigests) {
  Differences list = {entry('-', "a/x"), entry('+', "b/x")};
  std::vector<Side> asked;
  ASSERT_TRUE(mark_moves(list, [&](std::size_t, Side side) -> Digest {
    asked.push_back(side);
    return std::optional<std::string>();
  }));
  // The removed file yields no digest, so nothing could match and the right side is never asked
  // about.
  EXPECT_EQ(asked, std::vector<Side>{Side::left});
}

TEST(MarkMoves, ArchiveDigestsAreTheRecordedHashes) {
  Differences list = {entry('-', "a/x"), entry('+', "b/x"), entry('-', "c"), entry('+', "d")};
  list[0].left_hash = "h1";
  list[1].right_hash = "h1";
  list[2].left_hash = "h2";
  const auto source = archive_digest_source(list);
  // Changing the record after the source was made must not show in its answers.
  list[0].left_hash = "changed later";
  EXPECT_EQ(source(0, Side::left).value(), "h1");
  EXPECT_EQ(source(1, Side::right).value(), "h1");
  EXPECT_EQ(source(3, Side::right).value(), std::nullopt);
  // a/x still pairs by its copied h1 although its record now says something else. c has h2 but d
  // has no hash, so c stays alone.
  ASSERT_TRUE(mark_moves(list, source));
  EXPECT_EQ(list[0].description, "Moved to b/x");
  EXPECT_EQ(list[2].move_peer_path, std::nullopt);
}

TEST(MovePairing, ChoiceLooksAtTheFirstThousandInTheirCurrentOrder) {
  // 1,001 candidates; only the last has the target's folder, out of reach of the first choice.
  Differences list;
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < 1000; ++i) {
    list.push_back(entry('-', "far/away/" + std::to_string(i)));
    candidates.push_back(i);
  }
  list.push_back(entry('-', "t/f"));
  candidates.push_back(1000);
  list.push_back(entry('+', "t/f"));
  MovePairing pairing;
  // The first thousand share no component with t/f and all lie in one folder, so they tie on
  // distance too and the lowest index wins.
  EXPECT_EQ(pairing.choose(list, candidates, "t/f"), 0u);
  // The chosen one was replaced by the last, which is now within reach and best.
  EXPECT_EQ(candidates.front(), 1000u);
  EXPECT_EQ(pairing.choose(list, candidates, "t/f"), 1000u);
  std::vector<std::size_t> none;
  // No candidates is a normal answer, not an error.
  EXPECT_EQ(pairing.choose(list, none, "t/f"), std::nullopt);
}

TEST(MovePairing, KeysInOrder) {
  // `chosen` is an index into `removed`, which equals the index in the list built below.
  struct Choice {
    std::string name;
    std::vector<std::string> removed;
    std::string target;
    std::size_t chosen;
  };
  // Against z/b/f, q/B/f has exact 1 and loose 2, and beats r/c/f with 1 and 1. BB is not b in
  // another case, so q/BB/f and zz/f tie on suffixes and the distances to z/b, 3 and 2, decide. In
  // the last case even the target's own folder counts as 256 away, because it has more than 256
  // characters, so the lower index wins.
  const std::vector<Choice> choices = {
      {"exact suffix", {"x/B/f", "y/b/f"}, "z/b/f", 1},
      {"loose suffix", {"q/B/f", "r/c/f"}, "z/b/f", 0},
      {"loose needs equal lengths", {"q/BB/f", "zz/f"}, "z/b/f", 1},
      {"distance", {"abcd/f", "abc/f"}, "abx/f", 1},
      {"index", {"ab/f", "ba/f"}, "bb/f", 0},
      {"long folders are all 256 apart", {"b/f", std::string(300, 'a') + "/f"}, std::string(300, 'a') + "/g", 0},
  };
  for (const auto& c : choices) {
    Differences list;
    std::vector<std::size_t> candidates;
    for (const auto& path : c.removed) {
      candidates.push_back(list.size());
      list.push_back(entry('-', path));
    }
    // A new pairing knows no usual destinations, so that key is the same for all candidates here.
    MovePairing pairing;
    EXPECT_EQ(pairing.choose(list, candidates, c.target), c.chosen) << c.name;
  }
}

TEST(EditDistance, CharactersAndBound) {
  // Two replacements (k to s, e to i) and one added g.
  EXPECT_EQ(bounded_edit_distance("kitten", "sitting", 10), 3u);
  EXPECT_EQ(bounded_edit_distance("kitten", "sitting", 2), std::nullopt);
  // ä takes two bytes but is one character, so this is one replacement.
  EXPECT_EQ(bounded_edit_distance("äb", "ab", 5), 1u);
  EXPECT_EQ(bounded_edit_distance("", "abc", 5), 3u);
  // Invalid bytes are characters of their own, and two different ones do not match.
  EXPECT_EQ(bounded_edit_distance("a\xFF", "a\xFE", 5), 1u);
}

TEST(EditDistance, BitParallelAgreesWithTheTable) {
  // The literal with \xFF is split because a following b would be read as another hex digit.
  const std::vector<std::string> texts = {"",          "a",        "ab",      "ba",           "abc",
                                          "kitten",    "sitting",  "src/lib", "lib/src",      "äöü",
                                          "a\xFF" "b", "docs/api", "doc",     "aaaaaaaaaaab", std::string(64, 'x'),
                                          "xyz/äb/c"};
  for (const auto& from : texts) {
    for (const auto& to : texts) {
      // The bit-parallel form works only for a target of at most 64 ASCII characters. The text it
      // starts from has no such limit, so the others still serve as `from`.
      if (to.size() > 64 || std::ranges::any_of(to, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) continue;
      // The bound of 1000 is beyond any distance between these texts, so the table always gives a
      // number.
      EXPECT_EQ(edit_distance_to_short_ascii(from, to), bounded_edit_distance(from, to, 1000)) << from << " " << to;
    }
  }
  // The true distance is 299, but a text of more than 256 characters gets the cap.
  EXPECT_EQ(edit_distance_to_short_ascii(std::string(300, 'a'), "a"), 256u);
}

}  // namespace
}  // namespace quorvel::comparison::folder_moves
