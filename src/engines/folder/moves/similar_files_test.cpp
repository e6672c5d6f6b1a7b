/*
 * Checks how removed and added files of a folder comparison are scored for likeness and paired by
 * annotate_similar_files. Contents come from in-memory signature sources instead of the disk, so a
 * test picks the texts, the sizes and the failures. Every search runs on a list of differences and
 * is judged by its result and by the similar_peer values it leaves in that list.
 */
#include "engines/folder/moves/similar_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <mutex>

#include "engines/folder/moves/differences_test_support.hpp"

namespace quorvel::comparison::folder_moves {
namespace {

using Differences = std::vector<domain::FolderEntryDifference>;

// Lines "0" .. "n-1" shifted by `from`.
std::string numbered(int from, int count) {
  std::string text;
  for (int i = from; i < from + count; ++i) text += std::to_string(i) + "\n";
  return text;
}

// The returned source refers to `list` but holds its own copy of the texts, so the list must
// outlive it. A path with no text stands for a file without a signature.
SignatureSource texts(const Differences& list, std::map<std::string, std::string> by_path) {
  return [&list, by_path](std::size_t index, Side) -> std::optional<LineSignature> {
    const auto found = by_path.find(list[index].relative_path);
    if (found == by_path.end()) return std::nullopt;
    return line_signature_of(found->second);
  };
}

// Both texts must yield a signature, because the optionals are dereferenced unchecked.
std::optional<unsigned> score(const std::string& a, const std::string& b) {
  return similarity(*line_signature_of(a), *line_signature_of(b));
}

// The score is twice the common lines over the lines of both texts, rounded down, and below 50
// there is none. With 10 and 30 lines it is 20 of 40, so 50; with 31 it is 20 of 41, so no score.
// Repeated lines pair one to one, and a byte order mark stays part of its line, which leaves 9 of
// 10 in common.
TEST(SimilarFiles, Thresholds) {
  EXPECT_EQ(score(numbered(0, 100), numbered(50, 100)), 50u);  // 50 common of 200
  EXPECT_EQ(score(numbered(0, 100), numbered(51, 100)), std::nullopt);  // 49
  EXPECT_EQ(score(numbered(0, 10), numbered(0, 30)), 50u);
  EXPECT_EQ(score(numbered(0, 10), numbered(0, 31)), std::nullopt);
  EXPECT_EQ(score(numbered(0, 10), numbered(0, 10)), 100u);
  EXPECT_EQ(score("a\na\na\nb\n", "a\nb\n"), 66u);  // 2 common of 6
  EXPECT_EQ(score("\n", "\n"), std::nullopt);
  EXPECT_EQ(score("\xEF\xBB\xBF" + numbered(0, 10), numbered(0, 10)), 90u);
}

// An empty `peer` means the entry must end without one.
struct Peer {
  std::string path;
  std::optional<domain::FolderSimilarPeer> peer;
};

TEST(SimilarFiles, GreedyOrderAndCandidates) {
  const std::string r1 = numbered(0, 20);
  struct Case {
    std::string name;
    Differences list;
    std::map<std::string, std::string> contents;
    std::vector<Peer> expected;
  };
  // The first removed file scores 75 with a1, the second 100: the best score takes a1 and the
  // first file stays without a peer.
  const std::vector<Case> cases = {
      {"best score first", {entry('-', "r2"), entry('-', "r1"), entry('+', "a1")},
       {{"r2", numbered(0, 15) + numbered(100, 5)}, {"r1", r1}, {"a1", r1}},
       {{"r1", domain::FolderSimilarPeer{"a1", 100}}, {"a1", domain::FolderSimilarPeer{"r1", 100}}, {"r2", {}}}},
      {"lower added index on equal scores", {entry('-', "r"), entry('+', "b"), entry('+', "a")},
       {{"r", r1}, {"b", numbered(0, 16) + "u\nv\nw\nz\n"}, {"a", numbered(0, 16) + "u\nv\nw\nz\n"}},
       {{"r", domain::FolderSimilarPeer{"b", 80}}, {"a", {}}}},
      {"moved files are no candidates", {entry('-', "r"), entry('+', "a")}, {{"r", r1}, {"a", r1}}, {{"r", {}}}},
      {"empty and large files are no candidates",
       {entry('-', "r", 0), entry('+', "a"), entry('-', "big", similar_file_limit + 1), entry('+', "b")},
       {{"r", r1}, {"a", r1}, {"big", r1}, {"b", r1}},
       {{"a", {}}, {"b", {}}}},
      {"2 MiB is a candidate", {entry('-', "r", similar_file_limit), entry('+', "a")}, {{"r", r1}, {"a", r1}},
       {{"r", domain::FolderSimilarPeer{"a", 100}}}},
      {"folders are no candidates", {entry('-', "r", 10, "directory"), entry('+', "a")}, {{"r", r1}, {"a", r1}},
       {{"a", {}}}},
      {"no signature", {entry('-', "r"), entry('+', "a")}, {{"a", r1}}, {{"a", {}}}},
  };
  for (const auto& c : cases) {
    // The search writes into its list, so each case works on a copy, and the source must look
    // paths up in that same copy.
    Differences list = c.list;
    if (c.name == "moved files are no candidates") list[0].move_peer_path = "x";
    ASSERT_EQ(annotate_similar_files(list, texts(list, c.contents), {}), SimilarSearch::finished) << c.name;
    for (const auto& e : c.expected) {
      const auto found = std::ranges::find(list, e.path, &domain::FolderEntryDifference::relative_path);
      EXPECT_EQ(found->similar_peer, e.peer) << c.name << " " << e.path;
    }
  }
}

// With 500 removed files and one added, 501 signatures are asked for, one per file. One removed
// file more and none is asked for, yet the search still counts as finished.
TEST(SimilarFiles, MoreThan500CandidatesOnASideSkipTheSearch) {
  for (const std::size_t removed : {500u, 501u}) {
    Differences list;
    for (std::size_t i = 0; i < removed; ++i) list.push_back(entry('-', "r" + std::to_string(i)));
    list.push_back(entry('+', "a"));
    std::size_t asked = 0;
    // Guards the counter, since signatures may be asked for on several threads at once.
    std::mutex lock;
    const SignatureSource same = [&](std::size_t, Side) -> std::optional<LineSignature> {
      const std::lock_guard guard(lock);
      ++asked;
      return line_signature_of("same\n");
    };
    ASSERT_EQ(annotate_similar_files(list, same, {}), SimilarSearch::finished);
    EXPECT_EQ(asked, removed == 500 ? 501u : 0u);
    EXPECT_EQ(list.back().similar_peer.has_value(), removed == 500);
  }
}

// The two files would match fully, so an empty peer shows that the cancellation was obeyed.
TEST(SimilarFiles, CancellationWritesNothing) {
  Differences list = {entry('-', "r"), entry('+', "a")};
  const auto same = [](std::size_t, Side) { return line_signature_of("same\n"); };
  EXPECT_EQ(annotate_similar_files(list, same, [] { return true; }), SimilarSearch::canceled);
  EXPECT_FALSE(list[0].similar_peer);
  EXPECT_FALSE(list[1].similar_peer);
}

// An exception thrown by the source comes back as an error in the result instead of leaving the
// call.
TEST(SimilarFiles, AWorkerFailureIsAnError) {
  Differences list = {entry('-', "r"), entry('+', "a")};
  const auto failing = [](std::size_t, Side) -> std::optional<LineSignature> { throw std::bad_alloc(); };
  const auto result = annotate_similar_files(list, failing, {});
  ASSERT_FALSE(result);
  EXPECT_FALSE(list[0].similar_peer);
}

}  // namespace
}  // namespace quorvel::comparison::folder_moves
