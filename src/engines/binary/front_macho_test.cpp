/*
 * Checks how a comparison reports the metadata of Mach-O executables beside the byte comparison.
 * The first two tests build small images in memory, write them to a scratch folder and pass them
 * to compare_with_options; the last two feed it files named as images that cannot be decoded. In
 * these cases changed properties are listed either way, and they enter the summary only for
 * executables and when the options ask for it.
 */
#include <gtest/gtest.h>

#include "engines/binary/front.hpp"
#include "formats/macho/macho_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::binary {
namespace {

namespace m = macho_metadata::testing;

TEST(BinaryFrontMacho, ExecutablesAreComparedByBytesAndMetadata) {
  file_io::ScratchFolder folder;
  m::Image left;
  left.commands = {m::build_version(1, m::version(13, 0, 0), m::version(14, 0, 0)),
                   m::library(0x0C, "/usr/lib/libSystem.B.dylib", m::version(1319, 0, 0))};
  // The right image starts as a copy, so the edits below are the sole source of changed
  // properties.
  m::Image right = left;
  right.commands[0] = m::build_version(1, m::version(14, 0, 0), m::version(14, 0, 0));
  right.commands.push_back(m::library(0x0C, "/usr/lib/libz.1.dylib", m::version(1, 2, 12)));
  auto result = compare_with_options(folder.write("left", m::image(left)), folder.write("right", m::image(right)), {});
  ASSERT_TRUE(result) << result.error().describe();
  EXPECT_TRUE(result->byte_comparison);
  std::vector<std::string> listed;
  // Each property becomes one line, with "-" for a side that lacks it, so a single comparison
  // checks order, values and change marks together.
  for (const auto& p : result->metadata)
    listed.push_back(p.key + "=" + p.left.value_or("-") + "|" + p.right.value_or("-") + (p.changed ? " changed" : ""));
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "macho.architectures=arm64|arm64",
                        "macho.fileType=Program|Program",
                        "macho.minimumSystem=macOS 13.0|macOS 14.0 changed",
                        "macho.sdk=macOS 14.0|macOS 14.0",
                        "macho.signature=Not signed|Not signed",
                        "macho.library./usr/lib/libSystem.B.dylib=1319.0|1319.0",
                        "macho.library./usr/lib/libz.1.dylib=-|1.2.12 changed",
                    }));
  // The metadata is listed, not counted: the byte comparison's counts stand.
  EXPECT_EQ(result->structured.summary.changed + result->structured.summary.added + result->structured.summary.removed,
            result->byte_comparison->summary.changed + result->byte_comparison->summary.added +
                result->byte_comparison->summary.removed);

  // One Mach-O side suffices; two other files give none.
  auto one = compare_with_options(folder / "left", folder.write("notes.txt", "hello\n"), {});
  // The text file offers no properties, so each one checked here has a left value and an empty
  // right one.
  ASSERT_TRUE(one);
  EXPECT_FALSE(one->metadata.empty());
  EXPECT_FALSE(one->metadata.front().right);
  auto none = compare_with_options(folder / "notes.txt", folder.write("other.txt", "hello there\n"), {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->metadata.empty());
}

// The same pair is compared twice, without and with count_metadata. The first summary holds the
// byte counts alone and serves as the baseline for the second.
TEST(BinaryFrontMacho, ExecutablesMetadataCountsOnlyWhenAsked) {
  file_io::ScratchFolder folder;
  m::Image left;
  left.commands = {m::build_version(1, m::version(11, 0, 0), m::version(14, 0, 0))};
  m::Image right = left;
  right.commands[0] = m::build_version(1, m::version(12, 0, 0), m::version(14, 0, 0));
  right.commands.push_back(m::library(0x0C, "/usr/lib/libz.1.dylib", m::version(1, 2, 12)));
  const auto left_path = folder.write("left", m::image(left));
  const auto right_path = folder.write("right", m::image(right));

  auto listed = compare_with_options(left_path, right_path, {});
  ASSERT_TRUE(listed) << listed.error().describe();
  EXPECT_TRUE(listed->executable_metadata);
  EXPECT_FALSE(listed->metadata_counted);
  // Copied out as the baseline: the checks below are differences from it, so they hold whatever
  // number of byte changes the two images give.
  const domain::ComparisonSummary bytes_only = listed->structured.summary;

  BinaryCompareOptions counting;
  counting.count_metadata = true;
  auto counted = compare_with_options(left_path, right_path, counting);
  ASSERT_TRUE(counted);
  EXPECT_TRUE(counted->metadata_counted);
  // The minimum system and the added library.
  EXPECT_EQ(counted->structured.summary.changed, bytes_only.changed + 2);
  // Two changed properties raise the total by two as well, so each is counted once.
  EXPECT_EQ(counted->structured.summary.total, bytes_only.total + 2);
  // The library exists on the right side alone, yet it counts as a changed property and not as an
  // added one.
  EXPECT_EQ(counted->structured.summary.added, bytes_only.added);

  // The same file twice: properties listed, none changed, nothing counted.
  auto same = compare_with_options(left_path, left_path, counting);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->executable_metadata);
  // Identical files leave no byte differences either, so a total of 0 shows that unchanged
  // properties add nothing.
  EXPECT_EQ(same->structured.summary.total, 0u);
}

// Asking for the count is not enough: without a pixel comparison or executables' metadata the flag
// stays off and the summary keeps the byte counts.
TEST(BinaryFrontMacho, ImagesComparedByBytesKeepTheirMetadataUncounted) {
  file_io::ScratchFolder folder;
  BinaryCompareOptions counting;
  counting.count_metadata = true;
  auto result = compare_with_options(folder.write("a.png", "not a png"), folder.write("b.png", "not one either"),
                                     counting);
  ASSERT_TRUE(result) << result.error().describe();
  // Fatal on failure, because the summary is read through this optional below.
  ASSERT_TRUE(result->byte_comparison);
  EXPECT_FALSE(result->executable_metadata);
  EXPECT_FALSE(result->metadata_counted);
  const auto& bytes = result->byte_comparison->summary;
  EXPECT_EQ(result->structured.summary.changed, bytes.changed);
}

TEST(BinaryFrontMacho, ImagesGetNoTextPropertyFromThisSystem) {
  file_io::ScratchFolder folder;
  // Two unreadable "images": the pixels cannot be compared, recognition finds nothing.
  auto result = compare_with_options(folder.write("a.png", "not a png"), folder.write("b.png", "not one either"), {});
  ASSERT_TRUE(result) << result.error().describe();
  // An empty list passes too: the check rules out this one key, not other properties.
  for (const auto& property : result->metadata) EXPECT_NE(property.key, "image.text");
}

}  // namespace
}  // namespace quorvel::comparison::binary
