/*
 * Writes the rectangles of an image comparison as data tree values, one at a time or as a list in
 * the given order. Absent bounds become null, whereas an empty list of regions stays an empty
 * array.
 */
#include "domain/image_records.hpp"

namespace quorvel::domain {

using value::Value;

Value to_value(const ImageDifferenceBounds& b) {
  value::Object o(4);
  o.push("x", Value(b.x));
  o.push("y", Value(b.y));
  o.push("width", Value(b.width));
  o.push("height", Value(b.height));
  return Value(std::move(o));
}

Value changed_bounds_value(const std::optional<ImageDifferenceBounds>& bounds) {
  return bounds ? to_value(*bounds) : Value();
}

Value changed_regions_value(const std::vector<ImageDifferenceBounds>& regions) {
  value::Array items;
  items.reserve(regions.size());
  for (const auto& region : regions) items.push_back(to_value(region));
  return Value(std::move(items));
}

}  // namespace quorvel::domain
