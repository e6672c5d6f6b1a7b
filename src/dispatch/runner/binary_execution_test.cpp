/*
 * Checks the binary comparison at two levels: the note on matching pixels, fed with hand-built
 * records, and whole runs over files in a scratch folder. The note cases use small builders for
 * the value tree that pixel_match_note reads, so no image is decoded. The whole runs look into the
 * ByteResult that binary_execution returns, for the metadata of executables and the method the
 * byte comparison chose.
 */
#include "dispatch/runner/binary_execution.hpp"

#include <gtest/gtest.h>

#include "formats/macho/macho_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::runner {
namespace {

using value::Value;

Value size(std::uint64_t width, std::uint64_t height) {
  Value out = Value::object();
  out["width"] = Value(width);
  out["height"] = Value(height);
  return out;
}

// An absent canvas gives a null width, while an absent ignored count leaves its key out
// altogether, so most cases also test reading a record that lacks the key. The threshold defaults
// to 16, the number the expected notes quote unless a case sets another.
Value record(std::uint64_t changed, std::uint64_t delta, Value left, Value right, std::optional<std::uint64_t> canvas,
             std::optional<std::uint64_t> ignored_changed = std::nullopt, std::uint64_t threshold = 16) {
  Value out = Value::object();
  out["kind"] = Value("visualPixelComparison");
  out["changedPixels"] = Value(changed);
  out["threshold"] = Value(threshold);
  out["maximumChannelDelta"] = Value(delta);
  out["leftDimensions"] = std::move(left);
  out["rightDimensions"] = std::move(right);
  Value canvas_value = Value::object();
  canvas_value["width"] = canvas ? Value(*canvas) : Value();
  out["comparisonCanvas"] = std::move(canvas_value);
  if (ignored_changed) out["ignoredChangedPixels"] = Value(*ignored_changed);
  return out;
}

Value first(Value element) { return Value(value::Array{std::move(element)}); }

TEST(PixelMatchNote, Table) {
  struct Case {
    Value differences;
    std::optional<std::string> note;
  };
  const std::string plain =
      "The images' pixels differ by up to 3 in a color channel, within the threshold of 16, so they match with these "
      "settings";
  // A canvas narrower than the images does not bring the scaled wording by itself: 20000 wide on
  // 16000 gets it, 9000 wide on 4000 does not. Changed pixels suppress the note even with a delta
  // below the threshold (2 changed, delta 3). The case with an empty object ahead of a good record
  // shows that later elements are not searched.
  Case cases[] = {
      {first(record(0, 0, size(4, 4), size(4, 4), 4)), std::nullopt},
      {first(record(0, 3, size(4, 4), size(4, 4), 4)), plain},
      {first(record(0, 3, size(4, 4), size(4, 4), 4, std::nullopt, 40)),
       "The images' pixels differ by up to 3 in a color channel, within the threshold of 40, so they match with "
       "these settings"},
      {first(record(0, 3, size(20000, 6000), size(20000, 6000), 16000)),
       "The images' pixels, scaled down, differ by up to 3 in a color channel, within the threshold of 16, so they "
       "match with these settings; a change smaller than a scaled pixel may not show"},
      {first(record(0, 3, size(9000, 9000), size(9000, 9000), 4000)), plain},
      {first(record(2, 3, size(4, 4), size(4, 4), 4)), std::nullopt},
      {first(record(0, 0, size(4, 4), size(4, 4), 4, 1)),
       "The images differ only in 1 pixel inside the ignored regions, so they match with these settings"},
      {first(record(0, 0, size(4, 4), size(4, 4), 4, 5)),
       "The images differ only in 5 pixels inside the ignored regions, so they match with these settings"},
      {Value(value::Array{Value::object(), record(0, 3, size(4, 4), size(4, 4), 4)}), std::nullopt},
      {Value::array(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pixel_match_note(c.differences), c.note);
}

TEST(BinaryExecutionMetadata, ExecutablesCarryTheirChangedMetadataOnTheByteRecord) {
  namespace m = macho_metadata::testing;
  file_io::ScratchFolder folder;
  m::Image left;
  // The sides will differ in the second argument alone, 11.0.0 against 12.0.0, which is the one
  // reported as the minimum system; the equal 14.0.0 must add no entry, hence exactly one metadata
  // difference below.
  left.commands = {m::build_version(1, m::version(11, 0, 0), m::version(14, 0, 0))};
  m::Image right = left;
  right.commands[0] = m::build_version(1, m::version(12, 0, 0), m::version(14, 0, 0));
  const auto left_path = folder.write("old.dylib", m::image(left));
  const auto right_path = folder.write("new.dylib", m::image(right));
  const auto byte_record = [](const ComparisonExecution& run) { return *std::get<ByteResult>(run.differences).bytes; };

  request::ImageSettings image;
  auto listed = binary_execution(left_path, right_path, image);
  ASSERT_TRUE(listed) << listed.error().describe();
  const domain::ByteComparisonRecord record = byte_record(*listed);
  ASSERT_EQ(record.metadata_differences.size(), 1u);
  EXPECT_EQ(record.metadata_differences[0].label, "Minimum system");
  EXPECT_EQ(record.metadata_differences[0].left, "macOS 11.0");
  EXPECT_EQ(record.metadata_differences[0].right, "macOS 12.0");
  EXPECT_FALSE(record.metadata_counted);

  image.count_metadata = true;
  auto counted = binary_execution(left_path, right_path, image);
  ASSERT_TRUE(counted);
  EXPECT_TRUE(byte_record(*counted).metadata_counted);
  // Measured against the uncounted run, so the expectation holds however many byte changes the two
  // images give: one metadata difference adds one change.
  EXPECT_EQ(counted->summary.changed, listed->summary.changed + 1);

  // Equal metadata, and files that are no executables, leave the record without any.
  auto same = binary_execution(left_path, left_path, image);
  ASSERT_TRUE(same);
  EXPECT_TRUE(byte_record(*same).metadata_differences.empty());
  auto plain = binary_execution(folder.write("a.bin", "ab"), folder.write("b.bin", "ac"), image);
  ASSERT_TRUE(plain);
  EXPECT_EQ(byte_record(*plain), (domain::ByteComparisonRecord{domain::ByteMethod::Aligned, 2, 2, 1, 0, 0, 1, true}));
}

// Bytes that share no block with each other, so no stretch of one side anchors the other.
std::string unanchored_bytes(std::uint32_t seed, std::size_t count) {
  std::string out(count, '\0');
  for (char& c : out) {
    // The product wraps at 32 bits, and the top byte is taken because the low bits of such a
    // generator repeat after short periods. Seed 1 becomes 1103527590, whose top byte is 65; a
    // given seed yields the same bytes on each run.
    seed = seed * 1'103'515'245U + 12'345U;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

TEST(BinaryExecution, ByteNotesStayInTheRecord) {
  const file_io::ScratchFolder folder;
  const auto left = folder.write("left.bin", unanchored_bytes(1, 40'000));
  const auto right = folder.write("right.bin", unanchored_bytes(2, 40'000));
  auto execution = binary_execution(left, right, request::ImageSettings{});
  ASSERT_TRUE(execution) << execution.error().message();
  EXPECT_TRUE(execution->notes.empty());
  const auto* records = std::get_if<ByteResult>(&execution->differences);
  ASSERT_NE(records, nullptr);
  ASSERT_TRUE(records->bytes);
  // With nothing to align on, the sides are compared by offset, and the record is where that is
  // told, as the notes stay empty.
  EXPECT_EQ(records->bytes->method, domain::ByteMethod::Offset);
}

}  // namespace
}  // namespace quorvel::comparison::runner
