#include "engines/data_merge/data_merge.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::data_merge {
namespace {

TEST(DataMergeFile, EveryFileMergesByLines) {
  EXPECT_EQ(merge_format("settings.json", "{\"a\": 1}\n"), std::nullopt);
  EXPECT_EQ(merge_format("notes.txt", "text\n"), std::nullopt);
  const auto result = merge_file("a\nb\n", "A\nb\n", "a\nB\n", std::nullopt, false, std::nullopt);
  EXPECT_EQ(result.merged, "A\nB\n");
  EXPECT_FALSE(result.data_merge);
}

TEST(DataMergeFile, LabelsReachTheBlocks) {
  const merge::ConflictLabels labels{"mine", "yours", std::nullopt};
  EXPECT_EQ(merge_file("a\n", "b\n", "c\n", std::nullopt, false, labels).merged,
            "<<<<<<< mine\nb\n=======\nc\n>>>>>>> yours\n");
}

TEST(DataMergeFile, AFormatGetsTheReportOfALineMerge) {
  const auto asked = merge_file("{}\n", "{}\n", "{\"a\": 1}\n", data::DataFormat::Json, true, std::nullopt);
  ASSERT_TRUE(asked.data_merge);
  EXPECT_EQ(*asked.data_merge, line_merge_report(data::DataFormat::Json));
  EXPECT_EQ(asked.data_merge->format, "json");
  EXPECT_EQ(asked.data_merge->method, domain::DataMergeMethod::Lines);
  EXPECT_EQ(asked.data_merge->summary, "Merged by lines");
  const auto by_data = merge_file("a\n", "a\n", "b\n", data::DataFormat::Toml, false, std::nullopt);
  ASSERT_TRUE(by_data.data_merge);
  EXPECT_EQ(by_data.data_merge->method, domain::DataMergeMethod::Fallback);
  EXPECT_TRUE(by_data.data_merge->summary.starts_with("Merged by lines: "));
  EXPECT_EQ(by_data.merged, "b\n");
}

}  // namespace
}  // namespace quorvel::comparison::data_merge
