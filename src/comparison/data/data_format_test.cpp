/*
 * Checks that mode names convert to a format and back unchanged, that near misses are refused, and
 * how display names and a packed pair look.
 */
#include "comparison/data/data_format.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::data {
namespace {

TEST(DataFormat, ModeNamesAreExactAndLowerCase) {
  for (const std::string_view mode : {"json", "yaml", "toml", "ini", "plist"}) {
    const auto format = DataFormat::from_mode(mode);
    ASSERT_TRUE(format) << mode;
    EXPECT_EQ(format->mode_name(), mode);
  }
  for (const std::string_view other : {"JSON", "yml", " json", "", "jsonc", "Plist"})
    EXPECT_FALSE(DataFormat::from_mode(other)) << other;
}

TEST(DataFormat, DisplayNamesAndPacking) {
  EXPECT_EQ(DataFormat(DataFormat::Plist).display_name(), "plist");
  EXPECT_EQ(DataFormat(DataFormat::Toml).display_name(), "TOML");
  // Yaml is 1 and Ini is 3, so the first format is expected in the low byte and the second in the
  // high byte.
  EXPECT_EQ((FormatPair{DataFormat::Yaml, DataFormat::Ini}).packed(), 0x0301);
}

}  // namespace
}  // namespace quorvel::comparison::data
