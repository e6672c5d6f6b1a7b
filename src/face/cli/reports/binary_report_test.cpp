/*
 * Pins the terminal text of byte and image comparisons, mostly by comparing the whole output, so
 * an extra, missing or reordered line fails a test. Each report test fills the differences of an
 * OwnedResult and renders its result, which reflects later changes to those differences, so one
 * fixture can be altered and rendered again. Byte cases use typed records and ranges; pixel cases
 * use hand-built value objects, which makes it easy to leave members out or give them the wrong
 * type.
 */
#include "face/cli/reports/binary_report.hpp"

#include <gtest/gtest.h>

#include "face/cli/reports/terminal_report_test_support.hpp"
#include "formats/domain/structured_difference.hpp"

namespace quorvel::cli::reports {
namespace {

using test_support::array_of;
using test_support::has_escape;
using test_support::object_of;
using test_support::OwnedResult;
using value::Value;

Value dimensions(std::uint64_t width, std::uint64_t height) {
  return object_of({{"width", Value(width)}, {"height", Value(height)}});
}

// The result of from_f64 is dereferenced unchecked, so pass only doubles it accepts. This helper
// supplies the fractional numbers, such as a ratio or an offset that is not an integer.
Value number(double d) { return Value(*value::Number::from_f64(d)); }

// Fits only results built with a count of 3 and these two names; the count is passed in by the
// test and must be kept in step with this text.
constexpr std::string_view BINARY_HEADING = "Quorvel · Binary file · 3 differences\nold.bin ↔ new.bin\n";

TEST(TerminalBinaryReport, ByteRangesAndTheWayBytesWereCompared) {
  using domain::ByteRangeKind;
  OwnedResult owned("Binary file", 3, "old.bin", "new.bin");
  // The sizes are 10 and 12 bytes, with 2 changed, 2 inserted and 1 deleted. Each range gives
  // offset and length on the left, then on the right: the deletion has 7 on the left and 9 on the
  // right, and the report must show the left one. Its two byte texts are empty, so it prints no
  // line below its description.
  owned.differences = comparison::runner::ByteResult{
      domain::ByteComparisonRecord{domain::ByteMethod::Offset, 10, 12, 2, 2, 1, 3, true},
      {{ByteRangeKind::Changed, 4, 2, 4, 2, "00 01", "FF\x1b"},
       {ByteRangeKind::Inserted, 10, 0, 10, 2, "", "0A 0B"},
       {ByteRangeKind::Deleted, 7, 1, 9, 0, "", ""}},
      std::nullopt,
      {}};
  // The raw escape byte in the right text must come out as the visible symbol U+241B.
  const std::string plain = std::string(BINARY_HEADING) +
                            "Size: 10 ↔ 12 bytes\nBytes: 2 bytes changed, 2 inserted, 1 deleted (partly compared "
                            "byte by byte at the same positions)\n"
                            "~  2 bytes changed at 0x00000004\n"
                            "     - 00 01\n"
                            "     + FF\u241B\n"
                            "+  2 bytes inserted at 0x0000000A on the right\n"
                            "     + 0A 0B\n"
                            "-  1 byte deleted at 0x00000007 on the left\n";
  EXPECT_EQ(terminal_binary_report(owned.result, false), plain);

  // With colour on, the escape inside the data is still replaced, while the marker and the two
  // byte lines get real colour codes. The range description between them stays unpainted.
  const std::string coloured = terminal_binary_report(owned.result, true);
  EXPECT_NE(coloured.find("\x1b[33m~\x1b[0m  2 bytes changed at 0x00000004\n\x1b[31m     - 00 01\x1b[0m\n"
                          "\x1b[32m     + FF\u241B\x1b[0m\n"),
            std::string::npos)
      << coloured;
  EXPECT_NE(coloured.find("\x1b[32m+\x1b[0m  2 bytes inserted at 0x0000000A on the right\n"), std::string::npos);
  EXPECT_NE(coloured.find("\x1b[31m-\x1b[0m  1 byte deleted at 0x00000007 on the left\n"), std::string::npos);

  // A default record still prints its summary: zero counts are written out, and the method reads
  // as aligned.
  OwnedResult aligned("Binary file", 0, "old.bin", "new.bin");
  aligned.differences = comparison::runner::ByteResult{domain::ByteComparisonRecord{}, {}, std::nullopt, {}};
  EXPECT_EQ(terminal_binary_report(aligned.result, false),
            "Quorvel · Binary file · 0 differences\nold.bin ↔ new.bin\n"
            "Size: 0 ↔ 0 bytes\nBytes: 0 bytes changed, 0 inserted, 0 deleted (insertions and deletions aligned)\n");
}

TEST(TerminalBinaryReport, ExecutablesMetadataUnderTheByteSummary) {
  domain::ByteComparisonRecord record{domain::ByteMethod::Aligned, 8, 8, 1, 0, 0, 1, true};
  // The first property has a value on both sides. The second has none on the left, which must
  // print as a dash, and carries an escape character in its label, which must be made visible.
  record.metadata_differences = {
      {"macho.minimumSystem", "Minimum system", "Executable", "macOS 11.0", "macOS 12.0", true},
      {"macho.library.x", "/usr/lib/libz\x1b.dylib", "Linked libraries", std::nullopt, "1.0", true},
  };
  OwnedResult owned("Binary file", 3, "old.bin", "new.bin");
  owned.differences = comparison::runner::ByteResult{
      record, {{domain::ByteRangeKind::Changed, 4, 1, 4, 1, "00", "01"}}, std::nullopt, {}};
  // Summary and ranges are kept apart so that the expected text can place the metadata block
  // between them, and so that the last check can join them with nothing between.
  const std::string summary = std::string(BINARY_HEADING) +
                              "Size: 8 ↔ 8 bytes\nBytes: 1 byte changed, 0 inserted, 0 deleted (insertions and "
                              "deletions aligned)\n";
  const std::string ranges = "~  1 byte changed at 0x00000004\n     - 00\n     + 01\n";
  EXPECT_EQ(terminal_binary_report(owned.result, false),
            summary +
                "Metadata differences (not counted):\n"
                "  Minimum system: macOS 11.0 ↔ macOS 12.0\n"
                "  /usr/lib/libz\u241B.dylib: — ↔ 1.0\n" +
                ranges);

  // Changing only this flag must change the title of the block from "not counted" to "counted" and
  // leave the size line as it was.
  std::get<comparison::runner::ByteResult>(owned.differences).bytes->metadata_counted = true;
  EXPECT_NE(terminal_binary_report(owned.result, false).find("Size: 8 ↔ 8 bytes\n"), std::string::npos);
  EXPECT_NE(terminal_binary_report(owned.result, false).find("(insertions and deletions aligned)\n"
                                                             "Metadata differences (counted):\n"),
            std::string::npos);

  // Only equal properties: no block.
  std::get<comparison::runner::ByteResult>(owned.differences).bytes->metadata_differences = {
      {"macho.fileType", "File type", "Executable", "Program", "Program", false}};
  // The record's list is not empty here, so the equal entry has to be dropped when the record is
  // converted to a value, and no title may be left behind.
  EXPECT_EQ(terminal_binary_report(owned.result, false), summary + ranges);
}

TEST(TerminalBinaryReport, PixelComparisonLines) {
  OwnedResult owned("Binary file", 5, "a.png", "b.png");
  // The threshold equals the default of 16, so no line is expected for it, while the empty list of
  // ignored regions does give one. The ratio 0.05 becomes 5.00%.
  owned.differences = comparison::runner::ByteResult{std::nullopt, {}, object_of({
      {"kind", "visualPixelComparison"},
      {"leftDimensions", dimensions(10, 10)},
      {"rightDimensions", dimensions(10, 10)},
      {"dimensionMismatch", false},
      {"changedPixels", Value(5)},
      {"totalPixels", Value(100)},
      {"changedRatio", number(0.05)},
      {"threshold", Value(16)},
      {"ignoreRegions", Value::array()},
  }), {}};
  const std::string expected =
      "Quorvel · Image · 5 differences\na.png ↔ b.png\n"
      "Dimensions: 10×10 ↔ 10×10\n"
      "Changed pixels: 5 of 100 (5.00%)\n"
      "Ignored: 0 regions, 0 pixels not compared\n";
  EXPECT_EQ(terminal_binary_report(owned.result, false), expected);
  // Pixel lines are never painted; only the heading is.
  EXPECT_EQ(
      terminal_binary_report(owned.result, true),
      "\x1b[1;36mQuorvel · Image · 5 differences\na.png ↔ b.png\x1b[0m\n" + expected.substr(expected.find("Dim")));
}

TEST(TerminalImageLines, EveryOptionalLine) {
  // Several members are incomplete on purpose. The right side has no height and reads "unknown",
  // no total means no "of" part, and without frame counts both sides fall back to 1. The ratio is
  // an integer, to show that 1 is accepted as 100.00%. The right value of "Lens" is a number, so
  // it prints as a dash just like the absent left one.
  const Value comparison = object_of({
      {"leftDimensions", dimensions(4, 3)},
      {"rightDimensions", object_of({{"width", Value(5)}})},
      {"dimensionMismatch", true},
      {"changedPixels", Value(2)},
      {"changedRatio", Value(1)},
      {"threshold", Value(40)},
      {"changedBounds", object_of({{"x", Value(1)}, {"y", Value(2)}, {"width", Value(3)}, {"height", Value(1)}})},
      {"changedRegions", array_of({Value::object(), Value::object()})},
      {"ignoreRegions", array_of({Value::object()})},
      {"ignoredPixels", Value(6)},
      {"offset", object_of({{"x", Value(-3)}, {"y", Value(2)}, {"limit", Value(64)}})},
      {"frame", Value(2)},
      {"metadataCounted", true},
      {"metadataDifferences",
       array_of({object_of({{"property", "Camera"}, {"left", "A\u202E"}, {"right", "B"}}),
                 object_of({{"property", "Lens"}, {"right", Value(3)}})})},
  });
  // U+202E would reverse the display order of the text after it, so it is expected spelled out as
  // a visible code.
  EXPECT_EQ(terminal_image_lines(comparison),
            "Dimensions: 4×3 ↔ unknown (different)\n"
            "Changed pixels: 2 (100.00%)\n"
            "Threshold: 40 (a pixel counts as changed when a color channel changes by more)\n"
            "Changed bounds: 3×1 at x 1, y 2\n"
            "Changed regions: 2\n"
            "Ignored: 1 region, 6 pixels not compared\n"
            "Offset: right image shifted by -3, 2 pixels (the offset is limited to ±64 pixels for these images)\n"
            "Frame: 2 compared, of 1 ↔ 1 frames\n"
            "Metadata differences (counted):\n"
            "  Camera: A<U+202E> ↔ B\n"
            "  Lens: — ↔ —\n");
}

TEST(TerminalImageLines, LinesLeftOutOrDefaulted) {
  // Zero is a value and not an absence: threshold 0 and frame 0 both keep their lines. Bounds
  // without y, an empty list of changed regions and an offset whose x is 1.5 lose theirs. The
  // metadata entry has no property name, which leaves an empty label before the colon.
  const Value comparison = object_of({
      {"threshold", Value(0)},
      {"changedBounds", object_of({{"x", Value(1)}})},
      {"changedRegions", Value::array()},
      {"offset", object_of({{"x", number(1.5)}, {"y", Value(2)}})},
      {"frame", Value(0)},
      {"frameCounts", object_of({{"left", Value(3)}, {"right", Value(5)}})},
      {"metadataDifferences", array_of({object_of({{"left", "x"}, {"right", "y"}})})},
  });
  EXPECT_EQ(terminal_image_lines(comparison),
            "Dimensions: unknown ↔ unknown\n"
            "Changed pixels: 0\n"
            "Threshold: 0 (a pixel counts as changed when a color channel changes by more)\n"
            "Frame: 0 compared, of 3 ↔ 5 frames\n"
            "Metadata differences (not counted):\n"
            "  : x ↔ y\n");
}

TEST(TerminalBinaryReport, OwnDifferencesAreStructuredLines) {
  domain::StructuredDifference warning;
  warning.id = 0;
  warning.path = "$";
  warning.difference_type = domain::DifferenceType::Warning;
  warning.description = "Animated image detected";
  OwnedResult owned("Binary file", 1, "x.gif", "y.gif");
  owned.differences = comparison::runner::ByteResult{std::nullopt, {}, std::nullopt, {warning}};
  // With neither a byte record nor pixels, the structured line follows the heading directly.
  EXPECT_EQ(terminal_binary_report(owned.result, false),
            "Quorvel · Image · 1 difference\nx.gif ↔ y.gif\n!  Animated image detected\n");

  // An empty result is valid and gives the heading alone.
  OwnedResult nothing("Binary file", 0, "x.bin", "y.bin");
  nothing.differences = comparison::runner::ByteResult{};
  EXPECT_EQ(terminal_binary_report(nothing.result, false), "Quorvel · Binary file · 0 differences\nx.bin ↔ y.bin\n");
  EXPECT_FALSE(has_escape(terminal_binary_report(owned.result, false)));
}

}  // namespace
}  // namespace quorvel::cli::reports
