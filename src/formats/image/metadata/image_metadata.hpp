#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/image/exif/exif.hpp"
#include "formats/image/decoded/decoded_image.hpp"
#include "formats/domain/image_records.hpp"

// What an image file says about itself, as a flat list of entries: facts of the image as a whole,
// a fixed set of camera and GPS fields from its EXIF block, and the texts of a PNG file. Reading
// never fails and is bounded however hostile the bytes: what cannot be read is not listed.

namespace quorvel::comparison::image_metadata {

struct ImageMetadataInput {
  std::span<const std::uint8_t> bytes;
  // The format name the inspection found; may be empty.
  std::string_view format;
  // The full decoded size when the pixels were compared, else the header's.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions;
  std::optional<std::uint32_t> frames;
  // Present when the image was decoded.
  const image_decode::DecodedFacts* facts = nullptr;
};

// At most this many PNG texts are listed, each cut to this many characters.
inline constexpr std::size_t MOST_TEXTS = 50;
inline constexpr std::size_t LONGEST_TEXT = 1'000;
// A compressed text stops growing here.
inline constexpr std::size_t MOST_INFLATED = 65'536;

std::vector<domain::MetadataEntry> read(const ImageMetadataInput& input);

// With two decimals, then trailing zeros and a trailing point dropped: 72.009 gives "72.01".
std::string number(double value);
using exif::png_chunks;
// Every byte as the code point of the same number.
std::string latin1(std::span<const std::uint8_t> bytes);
// The strings of an ASCII field as UTF-8, trimmed, blank ones dropped, joined with ", ".
std::string ascii(const exif::Field& field);
// The zlib stream's output, cut at MOST_INFLATED bytes; none when the stream is damaged.
std::optional<std::vector<std::uint8_t>> inflate(std::span<const std::uint8_t> bytes);
// The description of an ICC profile, from its "desc" or "mluc" description tag.
std::optional<std::string> icc_description(std::span<const std::uint8_t> profile);

}  // namespace quorvel::comparison::image_metadata
