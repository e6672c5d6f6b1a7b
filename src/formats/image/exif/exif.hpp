#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
  // The block a whole TIFF, JPEG, PNG, WebP or HEIF file carries; none for other files, files
  // without one and damaged blocks.
  static std::optional<Block> of_file(std::span<const std::uint8_t> file);

  std::optional<Field> field(Context context, std::uint16_t tag) const;
  // An unsigned integer field (BYTE, SHORT or LONG) as a number, its first value.
  std::optional<std::uint32_t> number(Context context, std::uint16_t tag) const;
  // The orientation (tag 0x0112 of the primary image) when it is 1 to 8.
  std::optional<std::uint8_t> orientation() const;

 private:
  std::vector<Field> fields_[4];
};

// The values of a field by its kind: unsigned integers (BYTE, SHORT, LONG), unsigned rationals
// (RATIONAL) as numerator and denominator, the NUL-separated strings of an ASCII field. A field of
// another kind gives an empty list.
std::vector<std::uint32_t> integers(const Field& field);
std::vector<std::pair<std::uint32_t, std::uint32_t>> rationals(const Field& field);
std::vector<std::string> strings(const Field& field);
// Every value of a field as a decimal, joined with ", ": integers, rationals (numerator divided by
// denominator), signed kinds and floating kinds; an ASCII field's strings; nothing for UNDEFINED.
std::string display(const Field& field);
// The shortest text that reads back as the same double, never with an exponent.
std::string decimal(double value);

// One chunk of a PNG file: its type and its data.
struct PngChunk {
  std::string_view type;
  std::span<const std::uint8_t> data;
};
// The chunks of a PNG file up to "IEND" (not listed) or up to the first one that does not fit;
// none for bytes that do not begin with the PNG signature or are shorter than 16.
std::vector<PngChunk> png_chunks(std::span<const std::uint8_t> file);

// The orientation of a block, or none.
std::optional<std::uint8_t> orientation_of(std::span<const std::uint8_t> bytes);

}  // namespace quorvel::comparison::exif
