#include "engines/folder/comparison/entry_points.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

// The records of a comparison are given back on a thread of their own; an exit right after the
// comparison waits for that, so the leak checker of the sanitizer build finds nothing held.
TEST(FolderEntryPointsDeathTest, ExitRightAfterAComparisonOfManyFilesLeavesNothingHeld) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  file_io::ScratchFolder scratch;
  constexpr int files = 20'000;
  for (const char* side : {"L", "R"}) {
    const std::filesystem::path folder = scratch / side;
    std::filesystem::create_directories(folder);
    for (int i = 0; i < files; ++i) std::ofstream(folder / ("f" + std::to_string(i)));
  }
  EXPECT_EXIT(
      {
        const auto result = compare_complete(scratch / "L", scratch / "R", {});
        std::exit(result && result->identical == static_cast<std::uint64_t>(files) ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST(FolderEntryPoints, AnUnkeptComparisonListsWhatAKeptOneLists) {
  file_io::ScratchFolder scratch;
  scratch.write("L/same.txt", "s\n");
  scratch.write("R/same.txt", "s\n");
  scratch.write("L/d/changed.txt", "one\n");
  scratch.write("R/d/changed.txt", "two\n");
  scratch.write("L/gone.txt", "g\n");
  scratch.write("R/new.txt", "n\n");
  FolderCompareOptions options;
  options.show_identical = true;
  FolderProgress kept_progress(false);
  FolderProgress unkept_progress(false);
  const auto kept = compare_with_progress(scratch / "L", scratch / "R", options, [] { return false; }, kept_progress);
  const auto unkept = compare_unkept(scratch / "L", scratch / "R", options, [] { return false; }, unkept_progress);
  ASSERT_TRUE(kept && unkept);
  EXPECT_EQ(unkept->differences, kept->differences);
  EXPECT_EQ(unkept->differences.size(), 5u);
  EXPECT_EQ(unkept->summary, kept->summary);
  EXPECT_EQ(unkept->identical, kept->identical);
  // The cancellation check is handed on.
  FolderProgress cancelled_progress(false);
  EXPECT_FALSE(compare_unkept(scratch / "L", scratch / "R", options, [] { return true; }, cancelled_progress));
}

}  // namespace
}  // namespace quorvel::comparison::folder
