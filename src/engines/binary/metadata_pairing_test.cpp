/*
 * Checks the order, the choice of labels and the change flags that compare_metadata gives for
 * small hand-made lists.
 */
#include "engines/binary/metadata_pairing.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::binary {
namespace {

using domain::ImageMetadataProperty;
using domain::MetadataEntry;

// The arguments come as key, value, label, while the entry itself is filled as key, label, value,
// group; the group is "G" throughout.
MetadataEntry entry(std::string key, std::string value, std::string label = "L") {
  return {std::move(key), std::move(label), std::move(value), "G"};
}

std::vector<std::string> keys(const std::vector<ImageMetadataProperty>& properties) {
  std::vector<std::string> out;
  for (const auto& p : properties) out.push_back(p.key);
  return out;
}

// Neither list is given in the expected order, so the result can't pass by keeping the input
// order. "png.text" precedes "png.text.a" because a prefix sorts before the longer key.
TEST(MetadataPairing, KnownKeysFirstThenByteOrder) {
  const std::vector<MetadataEntry> left{entry("png.text.b", "1"), entry("image.frames", "2"), entry("zz", "x")};
  const std::vector<MetadataEntry> right{entry("exif.iso", "100"), entry("png.text.a", "3"),
                                         entry("macho.team", "T"), entry("png.text", "p")};
  EXPECT_EQ(keys(compare_metadata(left, right)),
            (std::vector<std::string>{"image.frames", "exif.iso", "macho.team", "png.text", "png.text.a", "png.text.b",
                                      "zz"}));
  EXPECT_TRUE(compare_metadata({}, {}).empty());
}

// "exif.model" stands twice on the left, and its first value "M " differs from "M" by the trailing
// space alone, so the pair counts as changed. "exif.iso" is missing on the left, so its label
// comes from the right.
TEST(MetadataPairing, ValuesAndChanges) {
  const std::vector<MetadataEntry> left{entry("exif.make", "A", "Left label"), entry("exif.model", "M "),
                                        entry("exif.model", "other"), entry("exif.lens", "same")};
  const std::vector<MetadataEntry> right{entry("exif.make", "A", "Right label"), entry("exif.model", "M"),
                                         entry("exif.lens", "same"), entry("exif.iso", "200", "ISO here")};
  const auto properties = compare_metadata(left, right);
  ASSERT_EQ(properties.size(), 4U);
  EXPECT_EQ(properties[0], (ImageMetadataProperty{"exif.make", "Left label", "G", "A", "A", false}));
  EXPECT_EQ(properties[1], (ImageMetadataProperty{"exif.model", "L", "G", "M ", "M", true}));
  EXPECT_EQ(properties[2], (ImageMetadataProperty{"exif.lens", "L", "G", "same", "same", false}));
  EXPECT_EQ(properties[3], (ImageMetadataProperty{"exif.iso", "ISO here", "G", std::nullopt, "200", true}));
}

}  // namespace
}  // namespace quorvel::comparison::binary
