/*
 * Tests the stored form of merge results: key order, what is left out or written empty, the round
 * trip, and errors that name the member at fault. One sample merge with a single conflict is the
 * base for most tests, with a data merge report added where needed.
 */
#include "formats/domain/merge_result.hpp"

#include <gtest/gtest.h>

#include "base/value/json_writer.hpp"
#include "formats/domain/key_listing_test_support.hpp"
#include "formats/domain/stored/record_text.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

// The conflict fills the whole file, so its marker block and the merged text are the same string.
ThreeWayMergeResult merge_with_one_conflict() {
  ThreeWayMergeResult r;
  r.merged = "<<<<<<< OURS (conflict 1)\na\n||||||| BASE\nb\n=======\nc\n>>>>>>> THEIRS\n";
  r.conflicts = 1;
  r.clean = false;
  // Members are given in declaration order: id, base, ours, theirs, marker. Base comes first here
  // but second in the marker text.
  r.conflict_regions.push_back({1, "b\n", "a\n", "c\n", r.merged});
  return r;
}

TEST(MergeResultWriting, KeysInOrderAndDataMergeOnlyWhenPresent) {
  ThreeWayMergeResult r = merge_with_one_conflict();
  Value v = to_value(r);
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"merged", "conflicts", "clean", "conflictRegions"}));
  EXPECT_EQ(keys_of(v.get("conflictRegions")->if_array()->at(0)),
            (std::vector<std::string>{"id", "base", "ours", "theirs", "marker"}));
  // All counts and lists are empty, which shows that a report writes its seven keys whatever they
  // hold.
  r.data_merge = DataMergeReport{"json", DataMergeMethod::Lines, 0, 0, {}, "Merged by lines", {}};
  v = to_value(r);
  EXPECT_EQ(keys_of(v).back(), "dataMerge");
  EXPECT_EQ(keys_of(*v.get("dataMerge")),
            (std::vector<std::string>{"format", "method", "oursChanges", "theirsChanges", "conflictPaths", "summary",
                                      "notes"}));
  EXPECT_EQ(*v.get("dataMerge")->get("method"), Value("lines"));
  EXPECT_EQ(*v.get("dataMerge")->get("conflictPaths"), Value::array());
}

// Even without conflicts conflictRegions is written as [], which the reader needs because it
// requires the key.
TEST(MergeResultWriting, CleanMergeHasEmptyRegionList) {
  ThreeWayMergeResult r;
  r.merged = "x\n";
  EXPECT_EQ(value::to_compact_json(to_value(r)), R"({"merged":"x\n","conflicts":0,"clean":true,"conflictRegions":[]})");
}

TEST(MergeResultReading, WhatIsWrittenReadsBack) {
  // Going through each method checks that every spelling written is also one the reader accepts.
  for (const auto method : {DataMergeMethod::Data, DataMergeMethod::Fallback, DataMergeMethod::Lines}) {
    ThreeWayMergeResult r = merge_with_one_conflict();
    r.data_merge = DataMergeReport{"yaml", method, 2, 3, {"$.a", "$.b"}, "summary", {"one note"}};
    auto back = read_three_way_merge_result(to_value(r));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, r);
  }
  // The same merge without a report must read back with data_merge unset.
  auto plain = read_three_way_merge_result(to_value(merge_with_one_conflict()));
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, merge_with_one_conflict());
}

TEST(MergeResultReading, RefusesMissingAndMistypedMembers) {
  struct Case {
    const char* text;
    const char* named;
  };
  // Each text has one fault, paired with the key that the error must name. The conflicts value 1.0
  // is refused although it is whole, and the last three faults lie inside nested records, so the
  // error must name the inner key.
  const Case cases[] = {
      {R"({"conflicts":0,"clean":true,"conflictRegions":[]})", "merged"},
      {R"({"merged":"","conflicts":1.0,"clean":true,"conflictRegions":[]})", "conflicts"},
      {R"({"merged":"","conflicts":0,"clean":true})", "conflictRegions"},
      {R"({"merged":"","conflicts":0,"clean":true,"conflictRegions":[{"id":1,"base":"","ours":"","theirs":""}]})",
       "marker"},
      {R"({"merged":"","conflicts":0,"clean":true,"conflictRegions":[],"dataMerge":{"format":"json","method":"guess",)"
       R"("oursChanges":0,"theirsChanges":0,"conflictPaths":[],"summary":"","notes":[]}})",
       "method"},
      {R"({"merged":"","conflicts":0,"clean":true,"conflictRegions":[],"dataMerge":{"format":"json","method":"data",)"
       R"("oursChanges":0,"theirsChanges":0,"summary":"","notes":[]}})",
       "conflictPaths"},
  };
  for (const Case& c : cases) {
    auto tree = stored::parse_record_text(c.text);
    // The text itself must parse; otherwise a typing slip in a case could pass for the refusal
    // under test.
    ASSERT_TRUE(tree) << c.text;
    EXPECT_TRUE(testing::refused_naming(read_three_way_merge_result(*tree), c.named)) << c.text;
  }
}

}  // namespace
}  // namespace quorvel::domain
