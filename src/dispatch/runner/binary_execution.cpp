/*
 * Runs the binary comparison of two files and shapes its result by what the engine could measure:
 * a pixel record for images, a byte record with ranges, or just the structured differences. The
 * pixel record is built as a JSON value, and the note that explains a match within the settings is
 * read back from that value, so both ends must agree on the key names. Warnings go into the pixel
 * record and also into the execution.
 */
#include "dispatch/runner/binary_execution.hpp"

#include <fmt/format.h>

#include "engines/binary/front.hpp"
#include "formats/domain/image_records.hpp"

namespace quorvel::comparison::runner {

namespace {

constexpr auto SCALED_MATCH =
    "The images' pixels, scaled down, differ by up to {} in a color channel, within the threshold of {}, so they "
    "match with these settings; a change smaller than a scaled pixel may not show";
constexpr auto PIXELS_MATCH =
    "The images' pixels differ by up to {} in a color channel, within the threshold of {}, so they match with these "
    "settings";
// The second placeholder takes the plural ending, either an empty text or "s".
constexpr auto ONLY_IGNORED =
    "The images differ only in {} pixel{} inside the ignored regions, so they match with these settings";

// A missing value is written as null, so its key stays in the record.
template <class T>
value::Value or_null(const std::optional<T>& v) {
  return v ? value::Value(*v) : value::Value();
}

// A number that from_f64 turns down is written as null too, the same as a missing one.
value::Value real_or_null(const std::optional<double>& v) {
  if (!v) return value::Value();
  auto number = value::Number::from_f64(*v);
  return number ? value::Value(*number) : value::Value();
}

value::Value bounds_value(const domain::ImageDifferenceBounds& b) {
  value::Value out = value::Value::object();
  out["x"] = value::Value(b.x);
  out["y"] = value::Value(b.y);
  out["width"] = value::Value(b.width);
  out["height"] = value::Value(b.height);
  return out;
}

// Both keys are present in the result even when the size is not an object or lacks a side; the
// missing side is null.
value::Value dimensions_value(const value::Value& size) {
  value::Value out = value::Value::object();
  for (const char* key : {"width", "height"}) {
    const value::Value* member = size.is_object() ? size.get(key) : nullptr;
    out[key] = member != nullptr ? *member : value::Value();
  }
  return out;
}

// Builds the JSON record of an image comparison. The kind, the pixel counts, the threshold, the
// largest delta, the dimensions and the canvas are looked up again by pixel_match_note, so
// renaming one of these keys here silently removes or changes its note.
value::Value visual_record(const binary::BinaryComparisonResult& r, const std::vector<std::string>& warnings,
                           std::uint8_t threshold) {
  value::Value record = value::Value::object();
  record["kind"] = value::Value("visualPixelComparison");
  record["changedPixels"] = or_null(r.changed_pixels);
  record["totalPixels"] = or_null(r.total_pixels);
  record["threshold"] = value::Value(threshold);
  record["changedRatio"] = real_or_null(r.changed_ratio);
  record["similarity"] = real_or_null(r.similarity);
  record["meanAbsoluteError"] = real_or_null(r.mean_absolute_error);
  record["rootMeanSquareError"] = real_or_null(r.root_mean_square_error);
  record["maximumChannelDelta"] = or_null(r.maximum_channel_delta);
  record["changedBounds"] = r.changed_bounds ? bounds_value(*r.changed_bounds) : value::Value();
  value::Array regions;
  for (const auto& region : r.changed_regions) regions.push_back(bounds_value(region));
  record["changedRegions"] = value::Value(std::move(regions));
  record["dimensionMismatch"] = value::Value(r.dimensions_mismatch);
  record["leftDimensions"] = dimensions_value(r.left_dimensions);
  record["rightDimensions"] = dimensions_value(r.right_dimensions);
  // The canvas object is written even without a canvas: its width and height are then null, while
  // the alignment is still given.
  value::Value canvas = value::Value::object();
  canvas["width"] = r.comparison_canvas ? value::Value(r.comparison_canvas->first) : value::Value();
  canvas["height"] = r.comparison_canvas ? value::Value(r.comparison_canvas->second) : value::Value();
  canvas["alignment"] = value::Value(r.alignment);
  record["comparisonCanvas"] = std::move(canvas);
  value::Array warning_values;
  for (const auto& warning : warnings) warning_values.emplace_back(warning);
  record["warnings"] = value::Value(std::move(warning_values));
  record["metadataDifferences"] = domain::metadata_differences_value(r.metadata);
  record["metadataCounted"] = value::Value(r.metadata_counted);
  // The three ignore keys appear together or not at all, so their absence means that no region was
  // ignored, not that the count was zero.
  if (!r.ignore_regions.empty()) {
    value::Array ignore;
    for (const auto& region : r.ignore_regions) {
      value::Value item = value::Value::object();
      item["x"] = value::Value(region.x);
      item["y"] = value::Value(region.y);
      item["width"] = value::Value(region.width);
      item["height"] = value::Value(region.height);
      ignore.push_back(std::move(item));
    }
    record["ignoreRegions"] = value::Value(std::move(ignore));
    record["ignoredPixels"] = or_null(r.ignored_pixels);
    record["ignoredChangedPixels"] = or_null(r.ignored_changed_pixels);
  }
  // Written when at least one direction is shifted; a shift of 0 and 0 leaves the key out.
  if (r.applied_offset.first != 0 || r.applied_offset.second != 0) {
    value::Value offset = value::Value::object();
    offset["x"] = value::Value(r.applied_offset.first);
    offset["y"] = value::Value(r.applied_offset.second);
    if (r.offset_limit) offset["limit"] = value::Value(*r.offset_limit);
    record["offset"] = std::move(offset);
  }
  if (r.frame_counts) {
    // The index counts from 0 and the record from 1, so index 0 is shown as frame 1. It is widened
    // to 64 bits before the addition.
    record["frame"] = value::Value(std::uint64_t{r.compared_frame} + 1);
    value::Value counts = value::Value::object();
    counts["left"] = value::Value(r.frame_counts->first);
    counts["right"] = value::Value(r.frame_counts->second);
    record["frameCounts"] = std::move(counts);
  }
  return record;
}

// Executables compared by their bytes carry the metadata that differs on the byte record.
void add_executable_metadata(domain::ByteComparisonRecord& record, const binary::BinaryComparisonResult& r) {
  // Without executable metadata the byte record is left untouched.
  if (!r.executable_metadata) return;
  for (const auto& property : r.metadata)
    if (property.changed) record.metadata_differences.push_back(property);
  record.metadata_counted = r.metadata_counted;
}

// Accepts a null pointer, so the result of a key lookup can be passed in without testing it first.
// A value that is not a number gives nothing.
std::optional<std::uint64_t> unsigned_of(const value::Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->as_number().as_u64();
}

// A missing object or side counts as 0, which makes the whole area 0 instead of failing.
std::uint64_t area(const value::Value* dimensions) {
  if (dimensions == nullptr) return 0;
  return unsigned_of(dimensions->get("width")).value_or(0) * unsigned_of(dimensions->get("height")).value_or(0);
}

}  // namespace

// Explains why images that are not identical still count as matching. It looks at the first record
// alone and gives nothing when that is not a pixel record, when pixels changed, or when there is
// nothing to explain.
std::optional<std::string> pixel_match_note(const value::Value& differences) {
  const value::Value* first = differences.at(0);
  if (first == nullptr || !first->is_object()) return std::nullopt;
  const value::Value* kind = first->get("kind");
  if (kind == nullptr || !kind->is_string() || kind->as_string() != "visualPixelComparison") return std::nullopt;
  // A missing count differs from zero as well, so it also ends here without a note.
  if (unsigned_of(first->get("changedPixels")) != std::uint64_t{0}) return std::nullopt;
  const auto delta = unsigned_of(first->get("maximumChannelDelta"));
  // No pixel counts as changed, yet a channel differs: a delta of 9 under a threshold of 16, for
  // example.
  if (delta && *delta > 0) {
    const value::Value* left = first->get("leftDimensions");
    const value::Value* right = first->get("rightDimensions");
    const value::Value* canvas = first->get("comparisonCanvas");
    const auto left_width = left != nullptr ? unsigned_of(left->get("width")) : std::nullopt;
    const auto canvas_width = canvas != nullptr ? unsigned_of(canvas->get("width")) : std::nullopt;
    const std::uint64_t left_area = area(left);
    // The record has no flag for scaling, so it is inferred. The canvas must be missing or
    // narrower than the left image, and the left image must exceed 100,000,000 pixels or differ in
    // area from the right. A 12000 by 10000 image on a canvas 6000 wide counts as scaled, since
    // its area is 120,000,000.
    const bool scaled = left_width && (!canvas_width || *canvas_width < *left_width) &&
                        (left_area > 100'000'000 || left_area != area(right));
    const value::Value* threshold = first->get("threshold");
    // The threshold is put in as text so that a record without a numeric one can still be worded,
    // with "null" in its place.
    const std::string threshold_text =
        threshold != nullptr && threshold->is_number() ? std::to_string(threshold->as_number().as_u64().value_or(0))
                                                       : std::string("null");
    if (scaled) return fmt::format(SCALED_MATCH, *delta, threshold_text);
    return fmt::format(PIXELS_MATCH, *delta, threshold_text);
  }
  // Reached when the largest delta is zero or missing, so the changes that remain to be told of
  // are those inside ignored regions.
  const auto ignored = unsigned_of(first->get("ignoredChangedPixels"));
  if (ignored && *ignored > 0) return fmt::format(ONLY_IGNORED, *ignored, *ignored == 1 ? "" : "s");
  return std::nullopt;
}

// Takes paths and image settings instead of a whole request, so it can be called without building
// one. An engine error is returned before any record is made.
std::expected<ComparisonExecution, errors::AppError> binary_execution(const std::filesystem::path& left,
                                                                      const std::filesystem::path& right,
                                                                      const request::ImageSettings& image) {
  binary::BinaryCompareOptions options;
  options.ignore_regions = image.ignore_regions;
  options.offset_x = image.offset_x;
  options.offset_y = image.offset_y;
  options.frame = image.frame;
  options.count_metadata = image.count_metadata;
  options.threshold = image.threshold;
  auto result = binary::compare_with_options(left, right, options);
  if (!result) return std::unexpected(std::move(result.error()));

  ComparisonExecution execution;
  ByteResult records;
  // The order of the tests matters: a pixel count takes precedence, then a byte comparison, and
  // only without both are the structured differences used alone.
  if (result->changed_pixels) {
    // The warnings are copied into the record here, which has to happen before they are moved into
    // the execution at the end.
    records.pixels = visual_record(*result, result->structured.warnings, options.threshold);
    records.differences = std::move(result->structured.differences);
    // The note is worded from a list of records, so the single pixel record is wrapped in an array
    // of one.
    value::Array first;
    first.push_back(*records.pixels);
    if (auto note = pixel_match_note(value::Value(std::move(first)))) execution.notes.push_back(std::move(*note));
  } else if (result->byte_comparison) {
    bytes::ByteComparison& comparison = *result->byte_comparison;
    // The record is made while the comparison is still whole; its ranges are moved out only
    // afterwards.
    records.bytes = bytes::comparison_record(comparison);
    add_executable_metadata(*records.bytes, *result);
    // Its notes stay with the record: the method and the terminal line already tell them.
    records.ranges = std::move(comparison.ranges);
  } else {
    records.differences = std::move(result->structured.differences);
  }
  execution.differences = std::move(records);
  execution.warnings = std::move(result->structured.warnings);
  execution.summary = result->structured.summary;
  return execution;
}

// Passes on just the two paths and the image settings; the request's other fields have no effect
// here.
std::expected<ComparisonExecution, errors::AppError> run_binary(const RunRequest& request) {
  return binary_execution(request.left_path, request.right_path, request.image);
}

}  // namespace quorvel::comparison::runner
