/*
 * Exercises launch_from_arguments through both merge-call shapes and its refusals, and parse_order
 * directly. The launch result is wrapped twice: an empty optional means the arguments are no merge
 * call, while an error inside it means a malformed one, so assertions test the outer layer first.
 * Messages are compared in full, so a change of wording in the parser has to be made here too.
 */
#include "face/merge_tool/launch.hpp"

#include <gtest/gtest.h>

namespace quorvel::merge_tool {
namespace {

// Repeated here because the parser's own constant is local to its source file.
const std::string USAGE =
    "--merge-tool takes BASE LOCAL REMOTE MERGED, optionally with --merge-order, --base-label, --local-label, "
    "--remote-label, and --merged-label";

// Relative arguments are resolved against the current folder, so the expected path is worked out
// at run time.
std::filesystem::path here(const char* name) { return std::filesystem::current_path() / name; }

TEST(MergeToolLaunch, ExplicitFormInDefaultOrder) {
  // The label begins with a dash to show that the argument after --base-label is taken as a value
  // and not read as an option.
  const auto launch = launch_from_arguments({"--merge-tool", "b", "l", "r", "/abs/m", "--base-label", "-Base-"});
  ASSERT_TRUE(launch && *launch);
  EXPECT_EQ((*launch)->base, here("b"));
  EXPECT_EQ((*launch)->local, here("l"));
  EXPECT_EQ((*launch)->remote, here("r"));
  EXPECT_EQ((*launch)->merged, "/abs/m");
  EXPECT_EQ((*launch)->base_label, "-Base-");
}

TEST(MergeToolLaunch, OrderSkippedOptionsAndSeparator) {
  // -L swallows x, the order's names match despite case and spaces, and -b after the separator is
  // a path. It is the third path and Base the third name, so it becomes the base.
  const auto launch = launch_from_arguments(
      {"-L", "x", "--merge-tool", "--merge-order", "Theirs, Mine,Base , Output", "/t", "/m", "--", "-b", "/o"});
  ASSERT_TRUE(launch && *launch);
  EXPECT_EQ((*launch)->remote, "/t");
  EXPECT_EQ((*launch)->local, "/m");
  EXPECT_EQ((*launch)->base, here("-b"));
  EXPECT_EQ((*launch)->merged, "/o");
}

TEST(MergeToolLaunch, SubversionShape) {
  const auto launch = launch_from_arguments({"/B", "/T", "/M", "/O", "work copy"});
  ASSERT_TRUE(launch && *launch);
  EXPECT_EQ((*launch)->base, "/B");
  EXPECT_EQ((*launch)->remote, "/T");
  EXPECT_EQ((*launch)->local, "/M");
  EXPECT_EQ((*launch)->merged, "/O");
  EXPECT_EQ((*launch)->merged_label, "work copy");
  EXPECT_FALSE(launch_from_arguments({"--cli", "a", "b", "c", "d"}));
  EXPECT_FALSE(launch_from_arguments({"a", "b", "c", "d"}));
  EXPECT_FALSE(launch_from_arguments({}));
}

TEST(MergeToolLaunch, Refusals) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"--merge-tool", "a", "b", "c"}, USAGE + " (received 3 paths)"},
      {{"--merge-tool", "-x", "a", "b", "c", "d"}, "Unknown merge-tool option -x; " + USAGE},
      {{"--merge-tool", "-", "a", "b", "c"}, "Unknown merge-tool option -; " + USAGE},
      {{"--merge-tool", "--wat", "a", "b", "c", "d"}, "Unknown merge-tool option --wat; " + USAGE},
      {{"--cli", "--merge-tool", "a", "b", "c", "d"},
       "--merge-tool opens the app and waits for the merge; it cannot be combined with --cli (the headless merge is --cli "
       "--merge)"},
      {{"--merge-tool", "a", "b", "c", "d", "--base-label"}, "Missing value after --base-label"},
      {{"--merge-tool", "--local-label", "\xff", "a", "b", "c", "d"}, "Missing value after --local-label"},
  };
  for (const auto& c : cases) {
    const auto launch = launch_from_arguments(c.arguments);
    ASSERT_TRUE(launch && !*launch);
    EXPECT_EQ(launch->error(), c.message);
  }
}

TEST(ParseOrder, NamesFourDifferentRoles) {
  EXPECT_EQ(parse_order("remote,local,base,merged").value(),
            (MergeOrder{MergeRole::Remote, MergeRole::Local, MergeRole::Base, MergeRole::Merged}));
  EXPECT_EQ(failure_of(parse_order("base,local,remote")), "--merge-order names four roles: base, local, remote, and merged");
  EXPECT_EQ(failure_of(parse_order("base,ours,theirs,base")), "--merge-order names each of base, local, remote, and merged once");
  EXPECT_EQ(failure_of(parse_order("base,ours,theirs,merged,")),
            "--merge-order does not know \"\"; name base, local, remote, and merged once each");
  // BASE is accepted and X is reported as x for the same reason: pieces are lowered before the
  // lookup.
  EXPECT_EQ(failure_of(parse_order("BASE,\"X\"")),
            "--merge-order does not know \"\\\"x\\\"\"; name base, local, remote, and merged once each");
}

}  // namespace
}  // namespace quorvel::merge_tool
