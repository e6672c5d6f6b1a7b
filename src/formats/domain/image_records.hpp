#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/value/value.hpp"

namespace quorvel::domain {

// A rectangle of changed pixels; x and y are its top-left pixel.
struct ImageDifferenceBounds {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const ImageDifferenceBounds&, const ImageDifferenceBounds&) = default;
};

// A rectangle of the left image, in its pixels as compared, that a pixel comparison leaves out;
// x and y may lie outside the image.
struct ImageIgnoreRegion {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const ImageIgnoreRegion&, const ImageIgnoreRegion&) = default;
};

// One metadata fact that a reader lists for one file: an image or an executable. The group is one
// of a few fixed texts ("Image", "EXIF", "PNG text" and the executable readers' own).
struct MetadataEntry {
  std::string key;
  std::string label;
  std::string value;
  std::string group;

  friend bool operator==(const MetadataEntry&, const MetadataEntry&) = default;
};

// One compared metadata property of two images or programs: its value on each side (absent where
// a side lacks it), and whether the two differ (false only when both are present and equal).
struct ImageMetadataProperty {
  std::string key;
  std::string label;
  std::string group;
  std::optional<std::string> left;
  std::optional<std::string> right;
  bool changed = false;

  friend bool operator==(const ImageMetadataProperty&, const ImageMetadataProperty&) = default;
};

value::Value to_value(const ImageDifferenceBounds& bounds);
value::Value to_value(const ImageIgnoreRegion& region);
// The "changedBounds" member: the rectangle, or null when no pixel changed.
value::Value changed_bounds_value(const std::optional<ImageDifferenceBounds>& bounds);
// The "changedRegions" member: an array of rectangles.
value::Value changed_regions_value(const std::vector<ImageDifferenceBounds>& regions);
// The "metadataDifferences" member: {"property", "group", "left", "right"} of each property that
// differs, in order; a side without the property is null.
value::Value metadata_differences_value(std::span<const ImageMetadataProperty> properties);

}  // namespace quorvel::domain
