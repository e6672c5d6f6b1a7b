#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Our EXIF reader: the TIFF-structured block that TIFF, JPEG (APP1 "Exif"), PNG (eXIf), WebP
// (EXIF) and HEIF files carry. Fields are looked up by context and tag number in the primary
// image; every offset is checked against the block, so any bytes are safe to give it.

namespace quorvel::comparison::exif {

// Where a field lives: the primary image's directory, or the EXIF, GPS or interoperability
// directory it points to.
enum class Context : std::uint8_t { primary, exif, gps, interoperability };

struct Field {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;  // TIFF field type, 1 to 13
  std::uint32_t count = 0;
  std::vector<std::uint8_t> value;  // the raw value bytes, in the block's byte order
  bool big_endian = false;
};

class Block {
 public:
  // A block beginning with "II*\0" or "MM\0*"; a leading "Exif\0\0" is skipped. None when the
  // header is not there.
  static std::optional<Block> read(std::span<const std::uint8_t> bytes);

  std::optional<Field> field(Context context, std::uint16_t tag) const;
  // An unsigned integer field (BYTE, SHORT or LONG) as a number, its first value.
  std::optional<std::uint32_t> number(Context context, std::uint16_t tag) const;
  // The orientation (tag 0x0112 of the primary image) when it is 1 to 8.
  std::optional<std::uint8_t> orientation() const;

 private:
  std::vector<Field> fields_[4];
};

// The orientation of a block, or none.
std::optional<std::uint8_t> orientation_of(std::span<const std::uint8_t> bytes);

}  // namespace quorvel::comparison::exif
