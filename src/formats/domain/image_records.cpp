/*
 * Builds the data tree form of image comparison results: changed rectangles, ignore regions and
 * differing metadata. The two rectangle writers give the same four keys in the same order.
 */
#include "formats/domain/image_records.hpp"

#include "formats/domain/record_arrays.hpp"
#include "formats/domain/record_reading.hpp"

namespace quorvel::domain {

using value::Value;

Value to_value(const ImageDifferenceBounds& b) {
  return RecordWriter()
      .put("x", Value(b.x))
      .put("y", Value(b.y))
      .put("width", Value(b.width))
      .put("height", Value(b.height))
      .done();
}

Value to_value(const ImageIgnoreRegion& r) {
  return RecordWriter()
      .put("x", Value(r.x))
      .put("y", Value(r.y))
      .put("width", Value(r.width))
      .put("height", Value(r.height))
      .done();
}

Value changed_bounds_value(const std::optional<ImageDifferenceBounds>& bounds) {
  // No rectangle becomes an explicit null, so the caller still has a value to put under its key.
  return bounds ? to_value(*bounds) : Value();
}

Value changed_regions_value(const std::vector<ImageDifferenceBounds>& regions) { return array_of(regions); }

Value metadata_differences_value(std::span<const ImageMetadataProperty> properties) {
  value::Array items;
  for (const ImageMetadataProperty& property : properties) {
    // Callers may pass the full comparison, equal properties included; when none changed, the
    // result is an empty array, not null.
    if (!property.changed) continue;
    items.push_back(RecordWriter(4)
                        .put("property", Value(property.label))
                        .put("group", Value(property.group))
                        .put_or_null("left", property.left)
                        .put_or_null("right", property.right)
                        .done());
  }
  return Value(std::move(items));
}

}  // namespace quorvel::domain
