/*
 * Checks how a comparison's result is assembled and how a tree is written as indented JSON. The
 * result tests feed two trees through the comparison and look at the records, warnings, notes and
 * counts that come back, so they cover the order in which records are appended as well as their
 * content. The layout test calls the writer directly and reads the flags it leaves in its last
 * argument.
 */
#include "engines/structured/comparison_entry.hpp"

#include <gtest/gtest.h>

#include "engines/structured/structured_test_support.hpp"
#include "base/value/tree_bridge.hpp"

namespace quorvel::comparison::structured {
namespace {

TEST(ResultFromValues, EqualTreesGiveAnEmptyResult) {
  auto result = result_from_values(value::Value(value::Object::from_distinct({{"a", value::Value(value::Array{1})}})),
                                   value::Value(value::Object::from_distinct({{"a", value::Value(value::Array{1})}})), {});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->differences.empty());
  EXPECT_TRUE(result->warnings.empty());
  EXPECT_TRUE(result->notes.empty());
  EXPECT_EQ(result->summary, domain::ComparisonSummary{});
  const auto texts = side_texts(*result);
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->left, "{\n  \"a\": [\n    1\n  ]\n}");
}

TEST(ResultFromValues, ReadingNotesBecomeWarningRecords) {
  // The roots 1 and 2 differ, so record 0 is that change and the notes follow as records 1 and 2.
  // The flag beside each note picks its severity: false gives Warning, true gives Material.
  auto result = result_from_documents(value::from_value(1), value::from_value(2),
                                           {{"plain note", false}, {"unmatched note", true}}, {}, {}, {});
  ASSERT_TRUE(result);
  ASSERT_EQ(result->differences.size(), 3u);
  EXPECT_EQ(result->differences[1].id, 1u);
  EXPECT_EQ(result->differences[1].severity, domain::DifferenceSeverity::Warning);
  EXPECT_EQ(result->differences[2].severity, domain::DifferenceSeverity::Material);
  EXPECT_EQ(result->differences[2].path, "$");
  EXPECT_EQ(result->warnings, (std::vector<std::string>{"plain note", "unmatched note"}));
  EXPECT_EQ(result->summary.warnings, 2u);
  EXPECT_EQ(result->summary.unverified_warnings, 1u);
  EXPECT_EQ(result->summary.changed, 1u);
  // One change plus one material note make 2; the plain warning is counted in `warnings` but not
  // in this total.
  EXPECT_EQ(domain::counted_total(result->summary), 2u);
}

TEST(ResultFromValues, RulesThatMatchNothingBecomeNotes) {
  domain::StructuredCompareOptions options;
  options.ignore_paths = {"$.missing"};
  // Equal roots leave no change to report, so the notes come from the unmatched rule alone.
  auto result = result_from_documents(value::from_value(1), value::from_value(1), {}, options, {}, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->notes,
            (std::vector<std::string>{"Nothing in either file is at $.missing, so ignoring it changed nothing",
                                      "Paths name members after a dot and list items as [*], such as $.items[*].id"}));
  EXPECT_TRUE(result->warnings.empty());
  EXPECT_EQ(domain::counted_total(result->summary), 0u);
}

TEST(WritePretty, LayoutSpellingsAndReadingFlags) {
  const auto read = testing::read_json(R"({"a":1,"b":[true,null],"10":[{}],"x":0.1000000000000000000001})");
  const ExactNumbers table = exact_numbers_at(read.value, read.spellings, value::Node(), {});
  std::string out;
  domain::PageReading reading;
  write_pretty(read.value, table, 0, out, reading);
  EXPECT_EQ(out,
            "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null\n  ],\n  \"10\": [\n    {}\n  ],\n"
            "  \"x\": 0.1000000000000000000001\n}");
  EXPECT_TRUE(reading.index_like_keys);
  // The long fraction at x keeps its spelling in the output without raising this flag.
  EXPECT_FALSE(reading.exact_numbers_needed);

  // Edges of both flags: 2^53 + 1 needs exact numbers and 2^53 does not; "0" is index-like, while
  // a leading zero, a minus sign and 2^32 are not.
  struct Flags {
    const char* text;
    bool exact;
    bool index;
  } cases[] = {{"[9007199254740993]", true, false}, {"[9007199254740992]", false, false}, {R"({"010":1,"-1":2})", false, false},
               {R"({"0":1})", false, true},        {R"({"4294967296":1})", false, false}};
  for (const auto& c : cases) {
    std::string text;
    domain::PageReading flags;
    write_pretty(testing::read_json(c.text).value, ExactNumbers(), 0, text, flags);
    EXPECT_EQ(flags.exact_numbers_needed, c.exact) << c.text;
    EXPECT_EQ(flags.index_like_keys, c.index) << c.text;
  }
}

}  // namespace
}  // namespace quorvel::comparison::structured
