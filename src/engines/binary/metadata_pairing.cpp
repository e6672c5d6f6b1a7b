/*
 * Gathers the distinct keys of both lists as pointers into the caller's entries, sorts those
 * pointers, then looks each key up again on both sides to build one property per key. The searches
 * are linear, so the cost grows with the square of the number of keys.
 */
#include "engines/binary/metadata_pairing.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace quorvel::comparison::binary {

namespace {

// A key's position here is its sort rank: "image.frames" has 7 and "exif.iso" 13. The array size
// must match the list, as a larger one would leave empty keys at the end.
constexpr std::array<std::string_view, 33> KEY_ORDER{
    "image.format",       "image.dimensions",     "image.bitDepth",    "image.colorType",
    "image.resolution",   "image.colorProfile",   "image.orientation", "image.frames",
    "exif.make",          "exif.model",           "exif.lens",         "exif.exposureTime",
    "exif.fNumber",       "exif.iso",             "exif.focalLength",  "exif.dateTimeOriginal",
    "exif.software",      "exif.gpsLatitude",     "exif.gpsLongitude", "exif.gpsAltitude",
    "macho.architectures", "macho.described",     "macho.fileType",    "macho.minimumSystem",
    "macho.sdk",          "macho.sourceVersion",  "macho.uuid",        "macho.installName",
    "macho.runPaths",     "macho.signature",      "macho.identifier",  "macho.team",
    "macho.hardenedRuntime",
};

// An unlisted key gets 33, the position past the end, which sorts it behind every listed one.
std::size_t rank(std::string_view key) {
  return static_cast<std::size_t>(std::find(KEY_ORDER.begin(), KEY_ORDER.end(), key) - KEY_ORDER.begin());
}

std::optional<std::string> value_of(std::span<const domain::MetadataEntry> entries, const std::string& key) {
  for (const auto& entry : entries)
    if (entry.key == key) return entry.value;
  return std::nullopt;
}

}  // namespace

std::vector<domain::ImageMetadataProperty> compare_metadata(std::span<const domain::MetadataEntry> left,
                                                            std::span<const domain::MetadataEntry> right) {
  std::vector<const domain::MetadataEntry*> keys;
  for (const auto side : {left, right})
    for (const auto& entry : side)
      if (std::none_of(keys.begin(), keys.end(), [&](const auto* known) { return known->key == entry.key; }))
        keys.push_back(&entry);
  // Two unlisted keys tie at 33 and are then ordered by their text.
  std::stable_sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) {
    const std::size_t ra = rank(a->key), rb = rank(b->key);
    return ra != rb ? ra < rb : a->key < b->key;
  });
  std::vector<domain::ImageMetadataProperty> out;
  out.reserve(keys.size());
  for (const auto* entry : keys) {
    domain::ImageMetadataProperty property{entry->key, entry->label, entry->group, value_of(left, entry->key),
                                           value_of(right, entry->key), false};
    // A key missing on one side counts as changed, even if the other side's value is empty.
    property.changed = !property.left || !property.right || *property.left != *property.right;
    out.push_back(std::move(property));
  }
  return out;
}

}  // namespace quorvel::comparison::binary
