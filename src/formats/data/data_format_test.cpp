/*
 * Checks display names and the packing of a format pair.
 */
#include "formats/data/data_format.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::data {
namespace {

TEST(DataFormat, DisplayNamesAndPacking) {
  EXPECT_EQ(DataFormat(DataFormat::Plist).display_name(), "plist");
  EXPECT_EQ(DataFormat(DataFormat::Toml).display_name(), "TOML");
  // Yaml is 1 in the low byte and Ini is 3 in the high byte.
  EXPECT_EQ((FormatPair{DataFormat::Yaml, DataFormat::Ini}).packed(), 0x0301);
}

}  // namespace
}  // namespace quorvel::comparison::data
