#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/image_records.hpp"
#include "base/value/value.hpp"

namespace quorvel::domain {

// How the bytes of one range differ.
enum class ByteRangeKind : std::uint8_t { Changed, Inserted, Deleted };

// "changed", "inserted" or "deleted".
std::string_view spelling(ByteRangeKind kind) noexcept;

// One range where two files' bytes differ: where it lies on each side, and the first bytes of
// each side as the byte comparison shows them ("0A 1F …"; empty for a side of length 0).
struct ByteRange {
  ByteRangeKind kind = ByteRangeKind::Changed;
  std::uint64_t left_offset = 0;
  std::uint64_t left_length = 0;
  std::uint64_t right_offset = 0;
  std::uint64_t right_length = 0;
  std::string left_bytes;
  std::string right_bytes;
  // The row of a side-by-side view of 16 bytes a row on which the range starts (not written).
  std::uint64_t row = 0;

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Whether insertions and deletions were lined up, or bytes compared at the same positions.
enum class ByteMethod : std::uint8_t { Offset, Aligned };

// "offset" or "aligned".
std::string_view spelling(ByteMethod method) noexcept;

// A byte comparison as a whole: the sizes, the differing bytes by kind, and how many differing
// ranges it found (reported or not). Files that describe themselves (executables' headers) add
// the properties that differ, written only when there are some.
struct ByteComparisonRecord {
  ByteMethod method = ByteMethod::Aligned;
  std::uint64_t left_size = 0;
  std::uint64_t right_size = 0;
  std::uint64_t changed_bytes = 0;
  std::uint64_t inserted_bytes = 0;
  std::uint64_t deleted_bytes = 0;
  std::uint64_t ranges = 0;
  // False when the comparison stopped at its range limit.
  bool complete = true;
  // Only the properties whose two values differ; whether they count as differences.
  std::vector<ImageMetadataProperty> metadata_differences{};
  bool metadata_counted = false;

  friend bool operator==(const ByteComparisonRecord&, const ByteComparisonRecord&) = default;
};

// An offset as "0x" and at least 8 upper-case hexadecimal digits ("0x0000001F").
std::string byte_offset_text(std::uint64_t offset);
// Where a range lies: the right side's place for an insertion, the left side's for a deletion
// and for a change at equal offsets, else "LEFT → RIGHT"; a place of more than one byte is
// "FIRST–LAST".
std::string range_location(const ByteRange& range);
// The sentence that describes a range, such as "2 bytes inserted at 0x0000000A on the right".
std::string range_description(const ByteRange& range);
// "1 byte changed, 0 inserted, 2 deleted".
std::string byte_counts_description(const ByteComparisonRecord& record);

// The byte range and byte comparison elements of the result document's "differences".
value::Value to_value(const ByteRange& range);
// The indented JSON of to_value(range), written straight into `out`, as a long result holds thousands.
void append_pretty_json(std::string& out, const ByteRange& range, std::size_t depth);
value::Value to_value(const ByteComparisonRecord& record);

}  // namespace quorvel::domain
