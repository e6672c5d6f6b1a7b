/*
 * Builds PNG, APNG, BMP and Photoshop bytes in memory for decoder tests. Everything is appended to
 * a std::string through small integer writers, big-endian for PNG and Photoshop and little-endian
 * for bitmaps. PNG data is made from the inside out: samples get their filter bytes, are deflated,
 * and are then wrapped in a chunk. Arguments are written as given, so a header can state a size or
 * depth that the data does not have.
 */
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Small writers of image files for tests: PNG (and APNG) chunks, bitmaps and Photoshop files,
// written by hand so that each test can shape the bytes it needs.

namespace quorvel::comparison::image_decode::testing {

inline void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift & 0xFF));
}
inline void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xFF));
}
inline void put32le(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(v >> shift & 0xFF));
}
inline void put16le(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// The length counts the data alone, while the CRC covers the type and the data, which is why those
// two are joined in one buffer first. An empty IEND chunk is therefore 12 bytes: length 0, type
// and CRC.
inline std::string chunk(std::string_view type, std::string_view data) {
  std::string out;
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  out += body;
  put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return out;
}

inline std::string zlib(std::string_view raw) {
  // compressBound gives the worst case as the buffer size; compress2 then puts the real length
  // into size, and the string is cut to it.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), raw.size() > (1U << 20) ? 1 : 6);
  out.resize(size);
  return out;
}

inline std::string header(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour,
                          std::uint8_t interlace = 0) {
  std::string data;
  put32(data, w);
  put32(data, h);
  data += static_cast<char>(depth);
  data += static_cast<char>(colour);
  // The compression and filter methods, for both of which PNG defines only 0.
  data += '\0';
  data += '\0';
  data += static_cast<char>(interlace);
  return chunk("IHDR", data);
}

// Rows of raw samples with filter type 0 before each.
inline std::string unfiltered(const std::string& samples, std::size_t row_bytes) {
  std::string out;
  // row_bytes has to be above 0, or the loop does not advance. Samples that do not fill whole rows
  // give a short last row.
  for (std::size_t at = 0; at < samples.size(); at += row_bytes) {
    out += '\0';
    out += samples.substr(at, row_bytes);
  }
  return out;
}

// A PNG of 8-bit samples, not interlaced; `extra` chunks go before the image data.
inline std::string png(std::uint32_t w, std::uint32_t h, std::uint8_t colour, const std::string& samples,
                       const std::string& extra = {}, std::uint8_t depth = 8) {
  // Samples per pixel by PNG colour type; types 0 (grey) and 3 (palette) have one. The row length
  // is rounded up to whole bytes: 3 grey pixels of depth 1 take (3 + 7) / 8 = 1 byte.
  const std::size_t channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  const std::size_t row = (w * channels * depth + 7) / 8;
  return std::string("\x89PNG\r\n\x1a\n", 8) + header(w, h, depth, colour) + extra +
         chunk("IDAT", zlib(unfiltered(samples, row))) + chunk("IEND", "");
}

inline std::string frame_control(std::uint32_t sequence, std::uint32_t w, std::uint32_t h, std::uint32_t x,
                                 std::uint32_t y, std::uint8_t dispose, std::uint8_t blend) {
  std::string data;
  put32(data, sequence);
  put32(data, w);
  put32(data, h);
  put32(data, x);
  put32(data, y);
  // Delay numerator and denominator: a frame is shown for 1/10 second.
  put16(data, 1);
  put16(data, 10);
  data += static_cast<char>(dispose);
  data += static_cast<char>(blend);
  return chunk("fcTL", data);
}

// An APNG of RGBA frames of the full canvas, each a single colour.
inline std::string apng(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& colours) {
  std::string out = std::string("\x89PNG\r\n\x1a\n", 8) + header(w, h, 8, 6);
  std::string control;
  put32(control, static_cast<std::uint32_t>(colours.size()));
  put32(control, 0);
  out += chunk("acTL", control);
  std::uint32_t sequence = 0;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::string samples;
    // put32 writes the top byte first, so a colour is given as 0xRRGGBBAA.
    for (std::uint32_t p = 0; p < w * h; ++p) put32(samples, colours[i]);
    const std::string data = zlib(unfiltered(samples, w * 4));
    out += frame_control(sequence++, w, h, 0, 0, 0, 0);
    if (i == 0) {
      out += chunk("IDAT", data);
    } else {
      std::string body;
      // fcTL and fdAT chunks share one sequence, and IDAT carries no number: the first frame uses
      // 0, the second 1 and 2, the third 3 and 4.
      put32(body, sequence++);
      out += chunk("fdAT", body + data);
    }
  }
  return out + chunk("IEND", "");
}

// An uncompressed 24-bit bitmap whose header says `height` rows.
inline std::string bitmap_header(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression) {
  std::string out = "BM";
  put32le(out, 0);
  put32le(out, 0);
  // The pixel data starts after the 14-byte file header and the 40-byte info header.
  put32le(out, 54);
  put32le(out, 40);
  put32le(out, static_cast<std::uint32_t>(width));
  put32le(out, static_cast<std::uint32_t>(height));
  put16le(out, 1);
  put16le(out, bits);
  put32le(out, compression);
  // The five remaining 32-bit fields of the info header, left at 0, bring the total to 54 bytes.
  out.append(20, '\0');
  return out;
}

// A Photoshop file: header, colour mode data, resources, layer section and the composite.
struct Psd {
  std::uint16_t version = 1;
  std::uint16_t channels = 3;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint16_t depth = 8;
  std::uint16_t mode = 3;
  std::string mode_data;
  std::string resources;  // resource blocks
  std::string layers;     // the layer and mask section's content (its length is written)
  std::uint16_t compression = 0;
  std::string image;      // what follows the compression field
  bool no_image = false;

  std::string bytes() const {
    std::string out = "8BPS";
    put16(out, version);
    out.append(6, '\0');
    put16(out, channels);
    put32(out, height);
    put32(out, width);
    put16(out, depth);
    put16(out, mode);
    put32(out, static_cast<std::uint32_t>(mode_data.size()));
    out += mode_data;
    put32(out, static_cast<std::uint32_t>(resources.size()));
    out += resources;
    // In version 2 the length of the layer and mask section takes 8 bytes. This writes the upper
    // four as 0, and the next line writes the lower four.
    if (version == 2) put32(out, 0);
    put32(out, static_cast<std::uint32_t>(layers.size()));
    out += layers;
    if (no_image) return out;
    put16(out, compression);
    return out + image;
  }
};

inline std::string resource(std::uint16_t id, std::string_view data) {
  std::string out = "8BIM";
  put16(out, id);
  // An empty name: a length byte of 0, padded to an even size.
  out += '\0';
  out += '\0';
  put32(out, static_cast<std::uint32_t>(data.size()));
  out += data;
  // The padding byte is not counted in the length above.
  if (data.size() % 2 == 1) out += '\0';
  return out;
}

// A layer section holding only a layer count.
inline std::string layer_count(std::int16_t count) {
  std::string info;
  // The cast keeps the bit pattern, so -1 is written as FF FF. The result is 6 bytes: a length of
  // 2, then the count.
  put16(info, static_cast<std::uint16_t>(count));
  std::string out;
  put32(out, static_cast<std::uint32_t>(info.size()));
  return out + info;
}

}  // namespace quorvel::comparison::image_decode::testing
