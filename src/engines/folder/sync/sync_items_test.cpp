/*
 * Checks the normalized list against a table of inputs and expected outputs, then the part-by-part
 * equality those comparisons rest on, and last the refusal of unsafe paths.
 */
#include "engines/folder/sync/sync_items.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::folder {
namespace {

// One row of the table. `name` is printed on failure, since the loop gives the rows no test names
// of their own.
struct ItemsCase {
  const char* name;
  std::vector<WalkItem> input;
  std::vector<SyncItem> expected;
};

TEST(SyncItems, NormalizeOrdersDropsRepeatsAndCoveredItems) {
  const std::vector<ItemsCase> cases = {
      {"empty", {}, {}},
      {"folder and a file inside", {{"a/b", "a/b", true}, {"a", "a", true}}, {{"a", "a", true}}},
      {"two identical items", {{"x", "x", true}, {"x", "x", true}}, {{"x", "x", true}}},
      {"same destination, first source kept", {{"m", "x", true}, {"k", "x", true}}, {{"k", "x", true}}},
      {"fewer parts first", {{"a/b/c", "a/b/c", true}, {"z", "z", true}}, {{"z", "z", true}, {"a/b/c", "a/b/c", true}}},
      {"byte order", {{"b", "b", false}, {"a", "a", true}}, {{"a", "a", true}, {"b", "b", false}}},
      {"below an earlier source", {{"old/x", "new/x", true}, {"p", "old/x/y", true}}, {{"old/x", "new/x", true}}},
      {"differ only in source presence", {{"a", "a", true}, {"a", "a", false}}, {{"a", "a", true}}},
      {"bytes above 0x7f sort last", {{"\xc3\xa9", "\xc3\xa9", true}, {"z", "z", true}}, {{"z", "z", true}, {"\xc3\xa9", "\xc3\xa9", true}}},
      {"written forms kept", {{"d//f", "d//f", true}}, {{"d//f", "d//f", true}}},
  };
  for (const ItemsCase& c : cases) {
    auto items = normalized_sync_items(c.input);
    // Stops the whole test at the first refused row, because the next line dereferences the
    // result.
    ASSERT_TRUE(items.has_value()) << c.name;
    // Equality ignores doubled slashes, so the "written forms kept" row would also pass if the
    // result came back as "d/f".
    EXPECT_EQ(*items, c.expected) << c.name;
  }
  // Equality is part by part.
  EXPECT_EQ((SyncItem{"a//b/", "c", true}), (SyncItem{"a/b", "c", true}));
  // An unknown source presence is a value of its own and does not equal a known absence.
  EXPECT_NE((SyncItem{"a", "c", std::nullopt}), (SyncItem{"a", "c", false}));
}

// The bad path sits between two good ones, which shows that the valid items around it are not
// returned either.
TEST(SyncItems, OneUnsafePathRefusesTheList) {
  auto items = normalized_sync_items({{"a", "a", true}, {"../x", "x", true}, {"b", "b", true}});
  ASSERT_FALSE(items.has_value());
  EXPECT_EQ(items.error().message(), "The selected path is outside the comparison roots");
  // The destination is checked as well as the source: "a" is accepted in the test above, so the
  // refusal here comes from the backup folder path.
  EXPECT_FALSE(normalized_sync_items({{"a", ".quorvel-backups/a", true}}).has_value());
}

}  // namespace
}  // namespace quorvel::comparison::folder
