/*
 * Collects fields in memory and lays them out as an EXIF block, which jpeg_with can wrap as a
 * minimal JPEG. The typed methods of BlockWriter encode their values in the chosen byte order and
 * pass them to raw, which only stores them, so calls can be chained in any order. Offsets are
 * worked out in write, once all the fields are known.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/image/exif/exif.hpp"

// Writes small EXIF blocks for tests: fields by context, in either byte order, with the pointers
// to the EXIF and GPS directories added when those hold fields.

namespace quorvel::comparison::exif::testing {

struct RawField {
  Context context = Context::primary;
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  // The number of values, not of bytes: two rationals count as 2 though they take 16 bytes.
  std::uint32_t count = 0;
  std::string value;  // already in the block's byte order
};

class BlockWriter {
 public:
  explicit BlockWriter(bool big = true) : big_(big) {}

  BlockWriter& ascii(Context c, std::uint16_t tag, std::string_view text) {
    std::string value(text);
    // The terminating NUL belongs to the value and is counted, so "Maker" is written with a count
    // of 6.
    value.push_back('\0');
    return raw(c, tag, 2, static_cast<std::uint32_t>(value.size()), value);
  }
  BlockWriter& shorts(Context c, std::uint16_t tag, std::vector<std::uint16_t> values) {
    std::string value;
    for (auto v : values) put16(value, v);
    return raw(c, tag, 3, static_cast<std::uint32_t>(values.size()), value);
  }
  BlockWriter& longs(Context c, std::uint16_t tag, std::vector<std::uint32_t> values) {
    std::string value;
    for (auto v : values) put32(value, v);
    return raw(c, tag, 4, static_cast<std::uint32_t>(values.size()), value);
  }
  BlockWriter& bytes(Context c, std::uint16_t tag, std::vector<std::uint8_t> values) {
    return raw(c, tag, 1, static_cast<std::uint32_t>(values.size()), std::string(values.begin(), values.end()));
  }
  BlockWriter& rationals(Context c, std::uint16_t tag, std::vector<std::pair<std::uint32_t, std::uint32_t>> values) {
    std::string value;
    for (auto [n, d] : values) {
      put32(value, n);
      put32(value, d);
    }
    return raw(c, tag, 5, static_cast<std::uint32_t>(values.size()), value);
  }
  // Type, count and bytes are stored as given, without checking that they agree, so tests can
  // write kinds that have no method of their own.
  BlockWriter& raw(Context c, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string value) {
    fields_.push_back({c, tag, type, count, std::move(value)});
    return *this;
  }

  // The block: header, the primary directory, the EXIF and GPS directories, then the values.
  std::string write() const {
    std::vector<RawField> primary, exif, gps;
    for (const auto& f : fields_) (f.context == Context::gps ? gps : f.context == Context::exif ? exif : primary).push_back(f);
    // The pointers are added before any size is measured, since each one lengthens the primary
    // directory by 12 bytes. Their empty value marks them as offsets for write to fill in.
    if (!exif.empty()) primary.push_back({Context::primary, 0x8769, 4, 1, {}});
    if (!gps.empty()) primary.push_back({Context::primary, 0x8825, 4, 1, {}});
    // Two bytes of count, 12 per entry and four for the next-directory offset. A primary directory
    // of one field and an EXIF pointer takes 30 bytes, so the EXIF directory starts at 8 + 30 =
    // 38.
    const auto size = [](const std::vector<RawField>& d) { return static_cast<std::uint32_t>(2 + 12 * d.size() + 4); };
    const std::uint32_t primary_at = 8;
    const std::uint32_t exif_at = primary_at + size(primary);
    const std::uint32_t gps_at = exif_at + (exif.empty() ? 0 : size(exif));
    std::uint32_t data_at = gps_at + (gps.empty() ? 0 : size(gps));
    std::string out = big_ ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    put32(out, primary_at);
    // Long values gather here while the directories go to out. The two are joined at the end, so
    // data_at must equal the final length of out.
    std::string data;
    const auto directory = [&](const std::vector<RawField>& d) {
      put16(out, static_cast<std::uint16_t>(d.size()));
      for (const auto& f : d) {
        put16(out, f.tag);
        put16(out, f.type);
        put32(out, f.count);
        // Only an empty value is replaced, so a test can supply a pointer of its own through longs
        // and have it written unchanged.
        if (f.tag == 0x8769 && f.value.empty()) {
          put32(out, exif_at);
        } else if (f.tag == 0x8825 && f.value.empty()) {
          put32(out, gps_at);
        } else if (f.value.size() <= 4) {
          // Short values are padded at the end to fill the four bytes, which puts the value first,
          // where the reader expects it in both byte orders.
          std::string inline_value = f.value;
          inline_value.resize(4, '\0');
          out += inline_value;
        } else {
          // The offset is taken before the value is appended, so it points to the value's first
          // byte.
          put32(out, data_at + static_cast<std::uint32_t>(data.size()));
          data += f.value;
        }
      }
      put32(out, 0);
    };
    // Directories must be written in the order in which their positions were computed above:
    // primary, EXIF, GPS.
    directory(primary);
    if (!exif.empty()) directory(exif);
    if (!gps.empty()) directory(gps);
    return out + data;
  }

 private:
  void put16(std::string& out, std::uint16_t v) const {
    const char a = static_cast<char>(v >> 8), b = static_cast<char>(v & 0xFF);
    out += big_ ? std::string{a, b} : std::string{b, a};
  }
  void put32(std::string& out, std::uint32_t v) const {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(big_ ? v >> (24 - 8 * i) & 0xFF : v >> (8 * i) & 0xFF);
  }

  bool big_;
  std::vector<RawField> fields_;
};

// A JPEG file's first segments: start of image, optionally a JFIF header, the APP1 "Exif" segment
// holding the block (when not empty), and the end of image.
inline std::string jpeg_with(std::string_view block, std::string_view jfif = {}) {
  std::string out("\xFF\xD8", 2);
  out += jfif;
  if (!block.empty()) {
    // The segment length counts its own two bytes and the six of "Exif\0\0": a block of 32 bytes
    // gives 40. The field has 16 bits, so a block can have at most 65527 bytes.
    const std::size_t length = block.size() + 8;
    out += std::string("\xFF\xE1", 2);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
    out += std::string("Exif\0\0", 6);
    out += block;
  }
  out += std::string("\xFF\xD9", 2);
  return out;
}

// A JFIF APP0 segment with its units byte and both densities.
inline std::string jfif(std::uint8_t units, std::uint16_t x, std::uint16_t y) {
  // The length 0x0010 covers itself and 14 bytes: the five-byte identifier, two of version, the
  // units, four of density and two for an empty thumbnail.
  std::string out("\xFF\xE0\x00\x10JFIF\x00\x01\x02", 11);
  out += static_cast<char>(units);
  // Both densities are big-endian, as JPEG segments require, whatever byte order the EXIF block
  // uses.
  out += {static_cast<char>(x >> 8), static_cast<char>(x & 0xFF), static_cast<char>(y >> 8), static_cast<char>(y & 0xFF)};
  out += std::string("\0\0", 2);
  return out;
}

}  // namespace quorvel::comparison::exif::testing
