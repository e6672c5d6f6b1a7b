/*
 * Turns byte ranges and whole byte comparisons into location texts, sentences and JSON. Each
 * offset text comes from byte_offset_text, and range_location and range_description build on it
 * according to the range's kind. The value tree and the directly written JSON of a range both call
 * these two functions, so their texts cannot drift apart, but their lists of members are kept in
 * step by hand. The functions share no state and may be called in any order.
 */
#include "formats/domain/byte_records.hpp"

#include <fmt/format.h>

#include "base/value/json_writer.hpp"
#include "formats/domain/record_reading.hpp"

namespace quorvel::domain {

using value::Value;

namespace {

std::string byte_count(std::uint64_t count) { return fmt::format("{} {}", count, count == 1 ? "byte" : "bytes"); }

// One side's place: its offset, or its first and last byte.
std::string side_location(std::uint64_t offset, std::uint64_t length) {
  // Length 0 must stop here as well as length 1: the last byte is offset + length - 1, which for
  // an empty side would lie before its start and, at offset 0, wrap around to the largest 64-bit
  // number.
  if (length <= 1) return byte_offset_text(offset);
  return fmt::format("{}–{}", byte_offset_text(offset), byte_offset_text(offset + length - 1));
}

}  // namespace

std::string_view spelling(ByteRangeKind kind) noexcept {
  switch (kind) {
    case ByteRangeKind::Inserted: return "inserted";
    case ByteRangeKind::Deleted: return "deleted";
    case ByteRangeKind::Changed: break;
  }
  return "changed";
}

std::string_view spelling(ByteMethod method) noexcept { return method == ByteMethod::Offset ? "offset" : "aligned"; }

std::string byte_offset_text(std::uint64_t offset) {
  // Spelled by hand, as "0x{:08X}" would be: a long result spells thousands of offsets.
  char digits[16];
  // Digits are collected lowest first and then read backwards. For 31 the buffer receives F, then
  // 1, and the text becomes 0x, six zeros and 1F. Sixteen places are enough because a 64-bit
  // offset holds sixteen groups of four bits. The loop tests at its end so that offset 0 still
  // yields one digit.
  std::size_t count = 0;
  do {
    digits[count++] = "0123456789ABCDEF"[offset & 15];
    offset >>= 4;
  } while (offset != 0);
  std::string text = "0x";
  // The test against 8 comes before the subtraction because count is unsigned: with 9 digits, 8 -
  // count would wrap to a huge padding length.
  text.append(count < 8 ? 8 - count : 0, '0');
  while (count > 0) text += digits[--count];
  return text;
}

std::string range_location(const ByteRange& range) {
  switch (range.kind) {
    case ByteRangeKind::Inserted: return side_location(range.right_offset, range.right_length);
    case ByteRangeKind::Deleted: return side_location(range.left_offset, range.left_length);
    case ByteRangeKind::Changed: break;
  }
  const std::string left = side_location(range.left_offset, range.left_length);
  // Equal offsets give one place without an arrow: two bytes changed at offset 4 read as
  // 0x00000004–0x00000005.
  if (range.left_offset == range.right_offset) return left;
  return fmt::format("{} → {}", left, side_location(range.right_offset, range.right_length));
}

std::string range_description(const ByteRange& range) {
  switch (range.kind) {
    case ByteRangeKind::Inserted:
      return fmt::format("{} inserted at {} on the right", byte_count(range.right_length),
                         byte_offset_text(range.right_offset));
    case ByteRangeKind::Deleted:
      return fmt::format("{} deleted at {} on the left", byte_count(range.left_length),
                         byte_offset_text(range.left_offset));
    case ByteRangeKind::Changed: break;
  }
  if (range.left_offset == range.right_offset)
    return fmt::format("{} changed at {}", byte_count(range.left_length), byte_offset_text(range.left_offset));
  return fmt::format("{} changed at {} on the left and {} on the right", byte_count(range.left_length),
                     byte_offset_text(range.left_offset), byte_offset_text(range.right_offset));
}

std::string byte_counts_description(const ByteComparisonRecord& record) {
  // Only the first count carries the noun, so its singular or plural form depends on the changed
  // bytes alone.
  return fmt::format("{} changed, {} inserted, {} deleted", byte_count(record.changed_bytes), record.inserted_bytes,
                     record.deleted_bytes);
}

Value to_value(const ByteRange& range) {
  return RecordWriter(10)
      .put("kind", Value(std::string(spelling(range.kind))))
      .put("path", Value(range_location(range)))
      .put("leftOffset", Value(range.left_offset))
      .put("leftLength", Value(range.left_length))
      .put("rightOffset", Value(range.right_offset))
      .put("rightLength", Value(range.right_length))
      .put("leftBytes", Value(range.left_bytes))
      .put("rightBytes", Value(range.right_bytes))
      .put("description", Value(range_description(range)))
      .done();
}

// Keys, order and values must match to_value(range) exactly. A member added, renamed or moved in
// one of the two functions needs the same change in the other.
void append_pretty_json(std::string& out, const ByteRange& range, std::size_t depth) {
  value::PrettyObject w(out, depth);
  w.text("kind", spelling(range.kind));
  w.text("path", range_location(range));
  w.number("leftOffset", value::Number::from_u64(range.left_offset));
  w.number("leftLength", value::Number::from_u64(range.left_length));
  w.number("rightOffset", value::Number::from_u64(range.right_offset));
  w.number("rightLength", value::Number::from_u64(range.right_length));
  w.text("leftBytes", range.left_bytes);
  w.text("rightBytes", range.right_bytes);
  w.text("description", range_description(range));
  w.close();
}

Value to_value(const ByteComparisonRecord& record) {
  RecordWriter writer(12);
  writer.put("kind", Value("byteComparison"))
      .put("method", Value(std::string(spelling(record.method))))
      .put("leftSize", Value(record.left_size))
      .put("rightSize", Value(record.right_size))
      .put("changedBytes", Value(record.changed_bytes))
      .put("insertedBytes", Value(record.inserted_bytes))
      .put("deletedBytes", Value(record.deleted_bytes))
      .put("ranges", Value(record.ranges))
      .put("complete", Value(record.complete))
      .put("description", Value(byte_counts_description(record)));
  // Without a metadata difference the record keeps the members it always had.
  Value metadata = metadata_differences_value(record.metadata_differences);
  // The test looks at the built array, not at the record's vector, because properties with equal
  // sides are dropped while the array is built. A vector holding only such properties therefore
  // adds neither key.
  if (!metadata.as_array().empty()) {
    writer.put("metadataDifferences", std::move(metadata)).put("metadataCounted", Value(record.metadata_counted));
  }
  return writer.done();
}

}  // namespace quorvel::domain
