#pragma once

#include <span>
#include <vector>

#include "formats/domain/image_records.hpp"

namespace quorvel::comparison::binary {

// Pairs the metadata entries of two files by key into compared properties: the known image,
// EXIF and executable keys first in a fixed order, then every other key in byte order. A key's
// label and group come from the entry that introduced it (the left list first); of a key listed
// twice on one side the first value counts.
std::vector<domain::ImageMetadataProperty> compare_metadata(std::span<const domain::MetadataEntry> left,
                                                            std::span<const domain::MetadataEntry> right);

}  // namespace quorvel::comparison::binary
