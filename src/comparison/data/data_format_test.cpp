#include "comparison/data/data_format.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::data {
namespace {

TEST(DataFormat, ModeNamesGiveTheirFormatAndNothingElseDoes) {
  EXPECT_EQ(DataFormat::from_mode("json"), DataFormat::Json);
  EXPECT_EQ(DataFormat::from_mode("yaml"), DataFormat::Yaml);
  EXPECT_EQ(DataFormat::from_mode("toml"), DataFormat::Toml);
  EXPECT_EQ(DataFormat::from_mode("ini"), DataFormat::Ini);
  EXPECT_EQ(DataFormat::from_mode("plist"), DataFormat::Plist);
  for (std::string_view other : {"JSON", "text", "xml", "env", "", "json "}) {
    EXPECT_FALSE(DataFormat::from_mode(other)) << other;
  }
}

}  // namespace
}  // namespace quorvel::comparison::data
