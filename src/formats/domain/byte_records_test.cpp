/*
 * Pins the texts and JSON that byte ranges and byte comparisons produce. The tests start with
 * single offsets, go on to the places and sentences made from them, and end with whole records and
 * their key order. One test compares the two ways of writing a range with each other instead of
 * with a fixed string, so it catches a change made in only one of them.
 */
#include "formats/domain/byte_records.hpp"

#include <gtest/gtest.h>

#include "formats/domain/key_listing_test_support.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;

TEST(ByteRecords, OffsetsAreEightHexadecimalDigitsAtLeast) {
  EXPECT_EQ(byte_offset_text(31), "0x0000001F");
  EXPECT_EQ(byte_offset_text(0), "0x00000000");
  // Eleven digits are already more than the minimum of eight, so no zeros are added.
  EXPECT_EQ(byte_offset_text(0x1'2345'6789ABull), "0x123456789AB");
  // The next two values sit on either side of the padding limit: the largest offset with eight
  // digits, and the smallest with nine.
  EXPECT_EQ(byte_offset_text(0xFFFF'FFFFULL), "0xFFFFFFFF");
  EXPECT_EQ(byte_offset_text(0x1'0000'0000ULL), "0x100000000");
  // The largest offset needs all sixteen places of the digit buffer.
  EXPECT_EQ(byte_offset_text(UINT64_MAX), "0xFFFFFFFFFFFFFFFF");
}

TEST(ByteRecords, WhereARangeLiesAndWhatItIs) {
  struct Case {
    ByteRange range;
    std::string location;
    std::string description;
  };
  // The cases cover one byte against several, equal against different offsets, and each kind. The
  // deletion starts at 31 and has 2 bytes, so its last byte is 31 + 2 - 1 = 32, written
  // 0x00000020. Its right offset of 3 must not show up in either text.
  const Case cases[] = {
      {{ByteRangeKind::Changed, 4, 1, 4, 1, "00", "01"}, "0x00000004", "1 byte changed at 0x00000004"},
      {{ByteRangeKind::Changed, 4, 3, 4, 3, "", ""}, "0x00000004–0x00000006", "3 bytes changed at 0x00000004"},
      {{ByteRangeKind::Changed, 4, 2, 9, 2, "", ""},
       "0x00000004–0x00000005 → 0x00000009–0x0000000A",
       "2 bytes changed at 0x00000004 on the left and 0x00000009 on the right"},
      {{ByteRangeKind::Inserted, 4, 0, 16, 1, "", "FF"}, "0x00000010", "1 byte inserted at 0x00000010 on the right"},
      {{ByteRangeKind::Deleted, 31, 2, 3, 0, "0A 0B", ""},
       "0x0000001F–0x00000020",
       "2 bytes deleted at 0x0000001F on the left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(range_location(c.range), c.location);
    EXPECT_EQ(range_description(c.range), c.description);
  }
}

TEST(ByteRecords, RangeRecordsWriteTheirMembersInOrder) {
  // The left offset of 4 is written as a member, though the path and the sentence use only the
  // right side's 16.
  const ByteRange range{ByteRangeKind::Inserted, 4, 0, 16, 2, "", "0A 0B"};
  EXPECT_EQ(value::to_compact_json(to_value(range)),
            R"({"kind":"inserted","path":"0x00000010–0x00000011","leftOffset":4,"leftLength":0,"rightOffset":16,)"
            R"("rightLength":2,"leftBytes":"","rightBytes":"0A 0B",)"
            R"("description":"2 bytes inserted at 0x00000010 on the right"})");
}

TEST(ByteRecords, RangesWrittenStraightAreTheirRecordsIndented) {
  // The samples include an offset wider than 32 bits, quotes, a backslash, a line break, a tab and
  // a non-ASCII letter, so number writing and string escaping are compared too. The last range is
  // empty on both sides.
  const std::vector<ByteRange> ranges = {
      {ByteRangeKind::Changed, 16, 1, 16, 1, "41", "42", 1},
      {ByteRangeKind::Changed, 0x1234'5678'9ABCULL, 300, 7, 300, "00 ff \"\\", "\u00e9\n\t", 9},
      {ByteRangeKind::Inserted, 8, 0, 9, 4, "", "01020304", 0},
      {ByteRangeKind::Deleted, 0, 1, 0, 0, "ff", "", 0},
      {ByteRangeKind::Changed, 0, 0, 0, 0, "", "", 0},
  };
  for (const ByteRange& range : ranges) {
    // Two depths are needed because indentation depends on the nesting level; a writer that
    // ignored depth would still pass at 0.
    for (const std::size_t depth : {std::size_t{0}, std::size_t{2}}) {
      std::string straight;
      append_pretty_json(straight, range, depth);
      std::string through_tree;
      value::append_pretty_json(through_tree, to_value(range), depth);
      EXPECT_EQ(straight, through_tree);
    }
  }
}

TEST(ByteRecords, TheComparisonRecordCountsBytesByKind) {
  // In field order: sizes 10 and 12, then 1 changed, 2 inserted and 0 deleted bytes, 3 ranges, and
  // a comparison that stopped early.
  ByteComparisonRecord record{ByteMethod::Offset, 10, 12, 1, 2, 0, 3, false};
  const value::Value written = to_value(record);
  EXPECT_EQ(keys_of(written), (std::vector<std::string>{"kind", "method", "leftSize", "rightSize", "changedBytes",
                                                        "insertedBytes", "deletedBytes", "ranges", "complete",
                                                        "description"}));
  EXPECT_EQ(*written.get("kind"), value::Value("byteComparison"));
  EXPECT_EQ(*written.get("method"), value::Value("offset"));
  EXPECT_EQ(*written.get("complete"), value::Value(false));
  EXPECT_EQ(*written.get("description"), value::Value("1 byte changed, 2 inserted, 0 deleted"));
  record.changed_bytes = 5;
  record.method = ByteMethod::Aligned;
  EXPECT_EQ(byte_counts_description(record), "5 bytes changed, 2 inserted, 0 deleted");
  EXPECT_EQ(*to_value(record).get("method"), value::Value("aligned"));
}

TEST(ByteRecords, MetadataDifferencesFollowTheDescriptionOnlyWhenThereAreSome) {
  ByteComparisonRecord record{ByteMethod::Aligned, 10, 12, 1, 2, 0, 3, true};
  const std::string plain = value::to_compact_json(to_value(record));
  // Properties that are all equal leave the record as it was.
  record.metadata_differences = {{"macho.fileType", "File type", "Executable", "Program", "Program", false}};
  // The flag is set as well, to show that it does not bring the metadata keys in by itself.
  record.metadata_counted = true;
  EXPECT_EQ(value::to_compact_json(to_value(record)), plain);

  // The equal property stays in the vector beside this one, so the single entry expected below
  // also proves the filtering. The missing right value must be written as null, not left out.
  record.metadata_differences.push_back(
      {"macho.team", "Team ID", "Executable", "TEAMONE", std::nullopt, true});
  const value::Value written = to_value(record);
  EXPECT_EQ(keys_of(written), (std::vector<std::string>{"kind", "method", "leftSize", "rightSize", "changedBytes",
                                                        "insertedBytes", "deletedBytes", "ranges", "complete",
                                                        "description", "metadataDifferences", "metadataCounted"}));
  EXPECT_EQ(value::to_compact_json(*written.get("metadataDifferences")),
            R"([{"property":"Team ID","group":"Executable","left":"TEAMONE","right":null}])");
  EXPECT_EQ(*written.get("metadataCounted"), value::Value(true));
  // With differences present the flag is written even when false; its key depends on the list, not
  // on its own value.
  record.metadata_counted = false;
  EXPECT_EQ(*to_value(record).get("metadataCounted"), value::Value(false));
}

}  // namespace
}  // namespace quorvel::domain
