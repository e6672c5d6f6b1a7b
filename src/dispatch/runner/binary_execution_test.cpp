#include "dispatch/runner/binary_execution.hpp"

#include <gtest/gtest.h>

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

// Bytes that share no block with each other, so no stretch of one side anchors the other.
std::string unanchored_bytes(std::uint32_t seed, std::size_t count) {
  std::string out(count, '\0');
  for (char& c : out) {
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
  EXPECT_EQ(records->bytes->method, domain::ByteMethod::Offset);
}

}  // namespace
}  // namespace quorvel::comparison::runner
