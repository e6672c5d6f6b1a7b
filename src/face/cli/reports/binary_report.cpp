/*
 * Turns the result of a byte or image comparison into terminal text, built up in one string, so
 * the order of the calls is the order of the lines. A result with a byte record prints the size
 * and byte summary, its metadata and the ranges, and stops there; without one, the pixel element,
 * when present, comes before the structured differences. Byte data arrives in typed records, while
 * pixel data is looked up by member name in a value tree, where a missing or mistyped member drops
 * its line or falls back to a default instead of failing. Both kinds share the metadata block.
 */
#include "face/cli/reports/binary_report.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "face/cli/reports/internal/result_members.hpp"
#include "face/cli/terminal/paint.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "face/cli/reports/terminal_lines.hpp"

namespace quorvel::cli::reports {

namespace {

// The `--threshold` default, which the report leaves unsaid.
constexpr std::uint64_t DEFAULT_THRESHOLD = 16;
// Stands for a side whose metadata value is absent or not a string; an empty string stays empty.
constexpr std::string_view NO_METADATA_VALUE = "—";

// None for a member that is absent, not a number or not an integer, so a shift of 1.5 is dropped
// rather than rounded.
std::optional<std::int64_t> signed_member(const value::Value& object, std::string_view name) {
  const value::Value* member = object.get(name);
  const value::Number* number = member != nullptr ? member->if_number() : nullptr;
  if (number == nullptr || !number->is_integer()) return std::nullopt;
  return number->as_i64();
}

// An absent or non-boolean flag counts as false, so the report then leaves out "(different)" and
// calls metadata not counted.
bool is_true(const value::Value& object, std::string_view name) {
  const value::Value* member = object.get(name);
  return member != nullptr && member->is_bool() && member->as_bool();
}

std::string sanitized_or_empty(const std::string* text) {
  return text != nullptr ? terminal::sanitize_terminal(*text) : std::string();
}

// Needs both numbers: a width of 5 without a height gives "unknown". It also serves the changed
// bounds, which carry the same two members.
std::string image_dimensions(const value::Value& dimensions) {
  const auto width = unsigned_member(dimensions, "width");
  const auto height = unsigned_member(dimensions, "height");
  if (!width || !height) return "unknown";
  return fmt::format("{}×{}", *width, *height);
}

// A kind other than inserted or deleted gets the "~" marker. A side without bytes gets no line, so
// a range with no left bytes shows no "-" line below its description.
void append_byte_range(std::string& out, const domain::ByteRange& range, bool colour) {
  const auto [marker, marker_colour] = range.kind == domain::ByteRangeKind::Inserted  ? std::pair{"+", ADDED_COLOUR}
                                       : range.kind == domain::ByteRangeKind::Deleted ? std::pair{"-", REMOVED_COLOUR}
                                                                                      : std::pair{"~", CHANGED_COLOUR};
  out += fmt::format("{}  {}\n", terminal::painted(marker_colour, marker, colour), domain::range_description(range));
  // Sanitize first, paint second: sanitizing the painted line would also replace the colour
  // escapes.
  const std::string left = terminal::sanitize_terminal(range.left_bytes);
  if (!left.empty()) terminal::append_painted_line(out, REMOVED_COLOUR, fmt::format("     - {}", left), colour);
  const std::string right = terminal::sanitize_terminal(range.right_bytes);
  if (!right.empty()) terminal::append_painted_line(out, ADDED_COLOUR, fmt::format("     + {}", right), colour);
}


void append_changed_pixels(std::string& out, const value::Value& comparison) {
  out += fmt::format("Changed pixels: {}", unsigned_member(comparison, "changedPixels").value_or(0));
  if (const auto total = unsigned_member(comparison, "totalPixels")) out += fmt::format(" of {}", *total);
  const value::Value* ratio = comparison.get("changedRatio");
  // The ratio is a fraction of one: 0.05 prints as 5.00%, and an integer 1 as 100.00%.
  if (ratio != nullptr && ratio->is_number()) out += fmt::format(" ({:.2f}%)", ratio->as_number().as_f64() * 100.0);
  out += '\n';
}

void append_offset(std::string& out, const value::Value& comparison) {
  const value::Value& offset = member_or_null(comparison, "offset");
  const auto x = signed_member(offset, "x");
  const auto y = signed_member(offset, "y");
  // Both axes or no line at all; only the limit is optional.
  if (!x || !y) return;
  out += fmt::format("Offset: right image shifted by {}, {} pixels", *x, *y);
  if (const auto limit = unsigned_member(offset, "limit"))
    out += fmt::format(" (the offset is limited to ±{} pixels for these images)", *limit);
  out += '\n';
}

// The "Metadata differences" block of a record's "metadataDifferences" and "metadataCounted".
void append_metadata(std::string& out, const value::Value& comparison) {
  const value::Value* differences = comparison.get("metadataDifferences");
  const value::Array* items = differences != nullptr ? differences->if_array() : nullptr;
  // Returns before the title is written, so a missing, mistyped or empty list leaves no title
  // without entries.
  if (items == nullptr || items->empty()) return;
  out += is_true(comparison, "metadataCounted") ? "Metadata differences (counted):\n"
                                                 : "Metadata differences (not counted):\n";
  const auto side = [](const value::Value& item, std::string_view name) {
    const std::string* text = string_member(item, name);
    return text != nullptr ? terminal::sanitize_terminal(*text) : std::string(NO_METADATA_VALUE);
  };
  for (const value::Value& item : *items) {
    out += fmt::format("  {}: {} ↔ {}\n", sanitized_or_empty(string_member(item, "property")), side(item, "left"),
                       side(item, "right"));
  }
}

// The sizes, the bytes and how they were compared, then the metadata that differs, read from the
// byte record as the result document writes it.
void append_byte_comparison(std::string& out, const domain::ByteComparisonRecord& comparison) {
  const std::string_view method_text = comparison.method == domain::ByteMethod::Offset
                                           ? "partly compared byte by byte at the same positions"
                                           : "insertions and deletions aligned";
  out += fmt::format("Size: {} ↔ {} bytes\nBytes: {} ({})\n", comparison.left_size, comparison.right_size,
                     domain::byte_counts_description(comparison), method_text);
  // Converting to a value lets byte results use the same metadata code as pixel results. The
  // conversion can leave out entries that are equal on both sides, so a list that is not empty
  // here may still print no block.
  if (!comparison.metadata_differences.empty()) append_metadata(out, domain::to_value(comparison));
}

}  // namespace

std::string terminal_image_lines(const value::Value& comparison) {
  std::string out =
      fmt::format("Dimensions: {} ↔ {}{}\n", image_dimensions(member_or_null(comparison, "leftDimensions")),
                  image_dimensions(member_or_null(comparison, "rightDimensions")),
                  is_true(comparison, "dimensionMismatch") ? " (different)" : "");
  append_changed_pixels(out, comparison);
  // Tests presence and not the number itself, so a threshold of 0 is printed, while 16 or an
  // absent one is not.
  if (const auto threshold = unsigned_member(comparison, "threshold"); threshold && *threshold != DEFAULT_THRESHOLD) {
    out += fmt::format("Threshold: {} (a pixel counts as changed when a color channel changes by more)\n", *threshold);
  }
  const value::Value& bounds = member_or_null(comparison, "changedBounds");
  const auto x = unsigned_member(bounds, "x");
  const auto y = unsigned_member(bounds, "y");
  if (x && y) out += fmt::format("Changed bounds: {} at x {}, y {}\n", image_dimensions(bounds), *x, *y);
  if (const value::Array* regions = member_or_null(comparison, "changedRegions").if_array();
      regions && !regions->empty())
    out += fmt::format("Changed regions: {}\n", regions->size());
  // Unlike the changed regions, an empty list still prints, as "0 regions"; only an absent or
  // mistyped one is skipped.
  if (const value::Array* ignored = member_or_null(comparison, "ignoreRegions").if_array()) {
    out += fmt::format("Ignored: {} {}, {} pixels not compared\n", ignored->size(),
                       ignored->size() == 1 ? "region" : "regions",
                       unsigned_member(comparison, "ignoredPixels").value_or(0));
  }
  append_offset(out, comparison);
  // Frame 0 is printed too, since only presence is tested. A side without a frame count reads as
  // one frame.
  if (const auto frame = unsigned_member(comparison, "frame")) {
    const value::Value& counts = member_or_null(comparison, "frameCounts");
    out += fmt::format("Frame: {} compared, of {} ↔ {} frames\n", *frame, unsigned_member(counts, "left").value_or(1),
                       unsigned_member(counts, "right").value_or(1));
  }
  append_metadata(out, comparison);
  return out;
}

std::string terminal_binary_report(const TerminalResult& result, bool colour) {
  std::string out = terminal_heading(result, colour);
  const auto* bytes = result.records<comparison::runner::ByteResult>();
  if (bytes == nullptr) return out;
  // A byte record ends the report here: pixels or structured differences held beside it are not
  // printed.
  if (bytes->bytes) {
    append_byte_comparison(out, *bytes->bytes);
    for (const domain::ByteRange& range : bytes->ranges) append_byte_range(out, range, colour);
    return out;
  }
  if (bytes->pixels) out += terminal_image_lines(*bytes->pixels);
  for (const domain::StructuredDifference& difference : bytes->differences)
    out += terminal_structured_line(difference, colour);
  return out;
}

}  // namespace quorvel::cli::reports
