/*
 * Decodes several simple formats straight from a byte span into a Raster whose rows run from the
 * top down. The readers check the header first, get their output from new_pixels, convert the
 * samples to 8-bit, 16-bit or float channels, and record how the file stored them. read_bmp and
 * read_ico share read_dib, and read_ico hands an embedded PNG to read_png. read_pnm takes its
 * header from Tokens, whose final position also marks where the samples begin.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "formats/image/internal/raster.hpp"

// The small formats read by hand: bitmaps (and the bitmaps inside icons), icons, portable maps,
// Targa images and Radiance HDR. Every read is checked against the bytes there are; data that
// ends early is a truncation, anything else malformed a decoding failure.

namespace quorvel::comparison::image_decode {

namespace {

// The defaults differ on purpose of use: running out of data counts as a pixel-stage error unless
// told otherwise, malformed data as a header error.
DecoderError cut(bool reading = true) { return failure(FailureKind::truncated, "the data ends early", reading); }
DecoderError bad(const char* text, bool reading = false) { return failure(FailureKind::decoding, text, reading); }

std::uint32_t le32(const std::uint8_t* p) {
  // Each byte is widened before its shift; a plain int could overflow when the top byte moves up
  // by 24.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// ---- Bitmaps --------------------------------------------------------------------------------

struct Mask {
  std::uint32_t bits = 0;
  unsigned shift = 0;
  unsigned width = 0;
  // Derives the position and size of a channel from its bit mask: 0x03E0 gives shift 5 and width
  // 5. A zero mask leaves both at 0, and take then returns 0.
  explicit Mask(std::uint32_t m = 0) : bits(m) {
    if (m == 0) return;
    shift = static_cast<unsigned>(__builtin_ctz(m));
    width = static_cast<unsigned>(__builtin_popcount(m >> shift));
  }
  std::uint8_t take(std::uint32_t v) const {
    if (bits == 0) return 0;
    const std::uint32_t raw = (v & bits) >> shift;
    // Shifting a 32-bit value by 32 is undefined, so a full-width mask has its own case.
    const std::uint32_t top = width >= 32 ? 0xFFFFFFFFU : (1U << width) - 1;
    // Scales to 0..255 with rounding. For five bits, 16 becomes (16 * 255 + 15) / 31 = 132, and 31
    // becomes 255. The product is 64 bits wide because raw may use all 32.
    return static_cast<std::uint8_t>((static_cast<std::uint64_t>(raw) * 255 + top / 2) / top);
  }
};

// A device-independent bitmap: its header at `dib`, its pixels at `pixels` (offsets into
// `bytes`). An icon's bitmap is twice as high as its image, the second half its opacity mask.
RasterResult read_dib(std::span<const std::uint8_t> bytes, std::size_t dib, std::optional<std::size_t> pixels_at,
                      bool icon) {
  // Enough for the header's size field and all the fields of the 12-byte header; longer headers
  // are checked again below.
  if (bytes.size() < dib + 16) return std::unexpected(cut(false));
  const std::uint32_t header = le32(&bytes[dib]);
  std::int64_t width = 0, height = 0;
  std::uint16_t bits = 0;
  std::uint32_t compression = 0, colours_used = 0;
  std::size_t palette_entry = 4;
  // The oldest header has 16-bit dimensions and three-byte palette entries, with no compression or
  // colour count.
  if (header == 12) {
    width = le16(&bytes[dib + 4]);
    height = static_cast<std::int16_t>(le16(&bytes[dib + 6]));
    bits = le16(&bytes[dib + 10]);
    palette_entry = 3;
  } else if (header >= 40 && header <= 124) {
    if (bytes.size() < dib + 40) return std::unexpected(cut(false));
    width = static_cast<std::int32_t>(le32(&bytes[dib + 4]));
    height = static_cast<std::int32_t>(le32(&bytes[dib + 8]));
    bits = le16(&bytes[dib + 14]);
    compression = le32(&bytes[dib + 16]);
    colours_used = le32(&bytes[dib + 32]);
  } else {
    return std::unexpected(bad("unknown bitmap header"));
  }
  // A negative height means that the top row comes first. The sign is kept before abs removes it,
  // and 64 bits let even the lowest 32-bit value be negated.
  const bool top_down = height < 0;
  height = std::abs(height);
  // A 32 by 32 icon states a height of 64.
  if (icon) height /= 2;
  if (width <= 0 || height <= 0 || width > UINT32_MAX || height > UINT32_MAX)
    return std::unexpected(bad("invalid bitmap size"));
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  if (auto refusal = header_refusal(w, h)) return std::unexpected(*refusal);
  const bool rle = compression == 1 || compression == 2;
  const bool fields = compression == 3 || compression == 6;
  // Run lengths go with one depth each, 8 bits for compression 1 and 4 bits for compression 2.
  // Channel masks need 16 or 32 bits.
  if ((compression > 3 && compression != 6) || (compression == 1 && bits != 8) || (compression == 2 && bits != 4) ||
      (fields && bits != 16 && bits != 32) || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
    return std::unexpected(failure(FailureKind::unsupported, "unsupported bitmap layout", false));
  // The default masks for 16 bits are five bits a channel, with the top bit unused.
  Mask red(0x7C00), green(0x03E0), blue(0x001F), alpha(0);
  if (bits == 32) red = Mask(0x00FF0000), green = Mask(0x0000FF00), blue = Mask(0x000000FF);
  if (fields) {
    // The masks start 40 bytes in, whether they follow a plain 40-byte header or are part of a
    // longer one.
    const std::size_t at = dib + 40;
    if (bytes.size() < at + 12) return std::unexpected(cut(false));
    red = Mask(le32(&bytes[at]));
    green = Mask(le32(&bytes[at + 4]));
    blue = Mask(le32(&bytes[at + 8]));
    // A fourth mask exists with compression 6 or in headers of at least 56 bytes. Otherwise the
    // next bytes belong to something else and must not be taken for alpha.
    if ((compression == 6 || header >= 56) && bytes.size() >= at + 16) alpha = Mask(le32(&bytes[at + 12]));
  }
  if (bits == 32 && icon) alpha = Mask(0xFF000000);
  std::vector<std::uint8_t> palette;
  // Masks written after a plain information header come before the palette.
  const std::size_t after_header = dib + header + (fields && header == 40 ? (compression == 6 ? 16 : 12) : 0);
  std::size_t palette_bytes = 0;
  if (bits <= 8) {
    // Zero means a full palette. Larger counts are capped, so 300 in an 8-bit image becomes 256.
    const std::size_t count = colours_used == 0 || colours_used > (1U << bits) ? (1U << bits) : colours_used;
    const std::size_t at = after_header;
    palette_bytes = count * palette_entry;
    if (bytes.size() < at + count * palette_entry) return std::unexpected(cut(false));
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* e = &bytes[at + i * palette_entry];
      // Entries are stored blue, green, red; a fourth byte is ignored.
      palette.insert(palette.end(), {e[2], e[1], e[0]});
    }
    // Filled up with black to 256 entries, so any 8-bit index can be looked up without a check,
    // even when the file's palette is shorter.
    palette.resize(256 * 3, 0);
  }
  // A bitmap file states where its pixels are. An icon passes no offset, and its pixels follow the
  // palette directly.
  const std::size_t start = pixels_at ? *pixels_at : after_header + palette_bytes;
  // Icons get a fourth channel at every depth, since their opacity mask is written there.
  const bool has_alpha = alpha.bits != 0 || icon;
  auto out = new_pixels(w, h, has_alpha ? 4 : 3, Sample::u8);
  if (!out) return std::unexpected(out.error());
  const std::size_t channels = out->channels;
  // Takes y in file order and turns it over for bottom-up images. It does no range check, so
  // callers keep x below w and y below h.
  const auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::uint32_t row = top_down ? y : h - 1 - y;
    std::uint8_t* px = &out->bytes[(std::size_t{row} * w + x) * channels];
    px[0] = r;
    px[1] = g;
    px[2] = b;
    if (channels == 4) px[3] = a;
  };
  // Rows are padded to four bytes: 5 pixels of 24 bits are 15 bytes and take 16.
  const std::size_t row_size = (std::size_t{w} * bits + 31) / 32 * 4;
  if (!rle) {
    // The start is tested first so that the subtraction cannot wrap, and dividing avoids a product
    // of row size and height.
    if (start > bytes.size() || (bytes.size() - start) / row_size < h) return std::unexpected(cut());
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::uint8_t* row = &bytes[start + std::size_t{y} * row_size];
      for (std::uint32_t x = 0; x < w; ++x) {
        if (bits <= 8) {
          const std::size_t bit = std::size_t{x} * bits;
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 1 starts at bit 4, is
          // shifted by 0 and gives the low half of the byte.
          const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1U << bits) - 1);
          put(x, y, palette[index * 3], palette[index * 3 + 1], palette[index * 3 + 2], 255);
        } else if (bits == 24) {
          put(x, y, row[x * 3 + 2], row[x * 3 + 1], row[x * 3], 255);
        } else {
          const std::uint32_t v = bits == 16 ? le16(row + x * 2) : le32(row + std::size_t{x} * 4);
          put(x, y, red.take(v), green.take(v), blue.take(v), alpha.bits != 0 ? alpha.take(v) : 255);
        }
      }
    }
  } else {
    // Run-length rows, bottom up; pixels the runs skip stay black.
    std::size_t at = start;
    std::uint32_t x = 0, y = 0;
    // Tests the position before subtracting, because the padding after a literal run can carry it
    // one byte past the end.
    const auto need = [&](std::size_t n) { return at <= bytes.size() && bytes.size() - at >= n; };
    const auto index_put = [&](unsigned index) {
      // Pixels outside the image are dropped, but x still advances, so runs that are too long do
      // not spill into the next row.
      if (x < w && y < h) put(x, y, palette[index * 3], palette[index * 3 + 1], palette[index * 3 + 2], 255);
      ++x;
    };
    for (;;) {
      if (!need(2)) return std::unexpected(cut());
      const std::uint8_t count = bytes[at], value = bytes[at + 1];
      at += 2;
      if (count > 0) {
        // In 4-bit data the two halves of the byte alternate: count 3 with value 0x5A draws 5, A,
        // 5.
        for (unsigned i = 0; i < count; ++i) index_put(bits == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 0xF));
      } else if (value == 0) {
        x = 0;
        // Finishing the last row ends the image, so the end marker is not required.
        if (++y >= h) break;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (!need(2)) return std::unexpected(cut());
        // A move: the next two bytes are added to the column and to the row.
        x += bytes[at];
        y += bytes[at + 1];
        at += 2;
        if (y >= h) break;
      } else {
        // Any value from 3 up is a count of literal pixels, packed two to a byte in 4-bit data.
        const std::size_t length = bits == 8 ? value : (value + 1U) / 2;
        if (!need(length)) return std::unexpected(cut());
        for (unsigned i = 0; i < value; ++i) index_put(bits == 8 ? bytes[at + i] : (i % 2 == 0 ? bytes[at + i / 2] >> 4 : bytes[at + i / 2] & 0xF));
        // Literal runs are padded to an even length: 5 pixels at 4 bits fill 3 bytes and advance
        // 4.
        at += (length + 1) / 2 * 2;
      }
    }
  }
  // A 32-bit icon takes its opacity from its own alpha byte, so the mask is not applied.
  if (icon && bits != 32) {
    // The opacity mask follows the colours: one bit a pixel, set where the icon is transparent.
    const std::size_t mask_row = (std::size_t{w} + 31) / 32 * 4;
    const std::size_t mask_at = start + row_size * h;
    // A missing or short mask is ignored and does not fail the image; the pixels keep the alpha
    // already written.
    if (mask_at <= bytes.size() && (bytes.size() - mask_at) / mask_row >= h) {
      for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = &bytes[mask_at + std::size_t{y} * mask_row];
        const std::uint32_t out_row = top_down ? y : h - 1 - y;
        for (std::uint32_t x = 0; x < w; ++x)
          if ((row[x / 8] >> (7 - x % 8) & 1) != 0) out->bytes[(std::size_t{out_row} * w + x) * 4 + 3] = 0;
      }
    }
  }
  Raster raster;
  raster.pixels = std::move(*out);
  if (bits <= 8) {
    raster.stored = {Layout::indexed, bits};
  } else if (bits == 16 && !has_alpha) {
    raster.stored = {Layout::rgb5, 16};
  } else {
    raster.stored = has_alpha ? Stored{Layout::rgba, 32} : Stored{Layout::rgb, 24};
  }
  return raster;
}

// ---- Portable maps ------------------------------------------------------------------------

class Tokens {
 public:
  Tokens(std::span<const std::uint8_t> bytes, std::size_t at) : bytes_(bytes), at_(at) {}
  std::optional<std::string_view> next() {
    for (;;) {
      while (at_ < bytes_.size() && std::isspace(bytes_[at_])) ++at_;
      if (at_ < bytes_.size() && bytes_[at_] == '#') {
        while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
        continue;
      }
      break;
    }
    if (at_ >= bytes_.size()) return std::nullopt;
    const std::size_t start = at_;
    while (at_ < bytes_.size() && !std::isspace(bytes_[at_])) ++at_;
    return std::string_view(reinterpret_cast<const char*>(bytes_.data()) + start, at_ - start);
  }
  std::optional<std::uint32_t> number() {
    const auto token = next();
    // Ten digits are enough for any 32-bit value and cannot overflow the 64-bit sum. The range is
    // checked after the loop.
    if (!token || token->empty() || token->size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : *token) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  // The one white-space byte after the header.
  std::size_t data_start() const { return std::min(at_ + 1, bytes_.size()); }
  // Lets a caller tell a header that stops early from one with a bad number.
  bool ended() const { return at_ >= bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_;
};

}  // namespace

RasterResult read_bmp(std::span<const std::uint8_t> file, const CancelCheck& cancel) {
  // Covers the pixel offset at byte 10 and the header size at byte 14; read_dib checks the rest
  // itself.
  if (file.size() < 18) return std::unexpected(cut(false));
  if (file[0] != 'B' || file[1] != 'M') return std::unexpected(bad("not a bitmap"));
  auto raster = read_dib(file, 14, le32(&file[10]), false);
  if (raster && cancel && cancel()) return std::unexpected(failure(FailureKind::canceled, {}));
  return raster;
}

RasterResult read_ico(std::span<const std::uint8_t> file, const CancelCheck& cancel) {
  if (file.size() < 6) return std::unexpected(cut(false));
  if (le16(&file[0]) != 0 || (le16(&file[2]) != 1 && le16(&file[2]) != 2)) return std::unexpected(bad("not an icon"));
  const std::size_t count = le16(&file[4]);
  if (count == 0) return std::unexpected(bad("the icon holds no image"));
  std::optional<std::size_t> best;
  std::uint64_t best_score = 0;
  // Picks one image from the directory, the largest by area. Every entry has to be present, even
  // those after the best one.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    if (entry + 16 > file.size()) return std::unexpected(cut(false));
    // The size is one byte, and 0 stands for 256.
    const std::uint64_t w = file[entry] == 0 ? 256 : file[entry], h = file[entry + 1] == 0 ? 256 : file[entry + 1];
    // The area sits above the low 8 bits, so a depth such as 32 only decides between equal areas:
    // 48 by 48 at 32 bits scores 2304 * 256 + 32 = 589856. On a full tie the earlier entry stays.
    const std::uint64_t score = (w * h) << 8 | le16(&file[entry + 6]);
    if (!best || score > best_score) {
      best = entry;
      best_score = score;
    }
  }
  const std::uint64_t size = le32(&file[*best + 8]), offset = le32(&file[*best + 12]);
  // The offset is checked first, so the remaining size cannot wrap.
  if (offset > file.size() || size > file.size() - offset) return std::unexpected(cut(false));
  const auto image = file.subspan(offset, size);
  // An entry may hold a complete PNG in place of a bitmap.
  if (image.size() >= 8 && std::memcmp(image.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return read_png(image, cancel);
  // The span starts at the entry's own data, so the header is at 0.
  return read_dib(image, 0, std::nullopt, true);
}

RasterResult read_pnm(std::span<const std::uint8_t> file, const CancelCheck& cancel) {
  if (file.size() < 3 || file[0] != 'P' || file[1] < '1' || file[1] > '7') return std::unexpected(bad("not a portable map"));
  const char kind = static_cast<char>(file[1]);
  Tokens tokens(file, 2);
  // These defaults stand for fields a header leaves out. A zero width or height is refused later,
  // which catches a PAM header that lacks either.
  std::uint32_t width = 0, height = 0, depth = 1, maxval = 1;
  if (kind == '7') {
    bool ended = false;
    while (!ended) {
      const auto key = tokens.next();
      if (!key) return std::unexpected(cut(false));
      if (*key == "ENDHDR") {
        ended = true;
      } else if (*key == "TUPLTYPE") {
        // The name is read past and not used; the depth alone decides the layout.
        tokens.next();
      } else {
        const auto value = tokens.number();
        if (!value) return std::unexpected(bad("invalid PAM header"));
        if (*key == "WIDTH") width = *value;
        else if (*key == "HEIGHT") height = *value;
        else if (*key == "DEPTH") depth = *value;
        else if (*key == "MAXVAL") maxval = *value;
        else return std::unexpected(bad("invalid PAM header"));
      }
    }
  } else {
    // The initialisers run from left to right, so width is read before height.
    const auto w = tokens.number(), h = tokens.number();
    if (!w || !h) return std::unexpected(tokens.ended() ? cut(false) : bad("invalid header"));
    width = *w;
    height = *h;
    // Bitmaps state no maximum, so maxval stays 1 and store turns 1 into 255.
    if (kind != '1' && kind != '4') {
      const auto m = tokens.number();
      if (!m) return std::unexpected(tokens.ended() ? cut(false) : bad("invalid header"));
      maxval = *m;
    }
    depth = kind == '3' || kind == '6' ? 3 : 1;
  }
  if (width == 0 || height == 0 || depth == 0 || depth > 4 || maxval == 0 || maxval > 65535)
    return std::unexpected(bad("invalid header values"));
  // Above 255 a sample takes two bytes, both in the file and in the output.
  const bool wide = maxval > 255;
  auto out = new_pixels(width, height, static_cast<std::uint8_t>(depth), wide ? Sample::u16 : Sample::u8);
  if (!out) return std::unexpected(out.error());
  const std::size_t samples = std::size_t{width} * height * depth;
  // Scales a sample from 0..maxval to the full output range with rounding. With maxval 100, a
  // value of 50 becomes (50 * 255 + 50) / 100 = 128. Values above maxval are lowered to it first,
  // so the result fits.
  const auto store = [&](std::size_t i, std::uint32_t v) {
    v = std::min(v, maxval);
    if (wide) {
      const auto s = static_cast<std::uint16_t>((std::uint64_t{v} * 65535 + maxval / 2) / maxval);
      // Copied in the machine's own byte order, although the file has the high byte first.
      std::memcpy(&out->bytes[i * 2], &s, 2);
    } else {
      out->bytes[i] = static_cast<std::uint8_t>((v * 255U + maxval / 2) / maxval);
    }
  };
  if (kind == '1' || kind == '2' || kind == '3') {
    // Plain maps: numbers in text (bits may touch in P1).
    std::size_t at = tokens.data_start() - 1;
    for (std::size_t i = 0; i < samples; ++i) {
      // Comments may also stand between samples; each is skipped up to its line feed.
      while (at < file.size() && (std::isspace(file[at]) || file[at] == '#')) {
        if (file[at] == '#') while (at < file.size() && file[at] != '\n') ++at;
        else ++at;
      }
      if (at >= file.size()) return std::unexpected(cut());
      std::uint64_t v = 0;
      if (kind == '1') {
        if (file[at] != '0' && file[at] != '1') return std::unexpected(bad("invalid sample", true));
        // In a bitmap 1 is black, so the bit is inverted to match the grey formats. One character
        // is taken at a time, which lets digits touch.
        v = file[at++] == '1' ? 0 : 1;
      } else {
        std::size_t digits = 0;
        while (at < file.size() && file[at] >= '0' && file[at] <= '9' && digits < 10) v = v * 10 + (file[at++] - '0'), ++digits;
        if (digits == 0) return std::unexpected(bad("invalid sample", true));
      }
      // Lowered to maxval while still 64 bits wide, because ten digits can exceed 32 bits.
      store(i, static_cast<std::uint32_t>(std::min<std::uint64_t>(v, maxval)));
    }
  } else if (kind == '4') {
    // Each row starts on a new byte: a width of 10 takes 2 bytes.
    const std::size_t row = (std::size_t{width} + 7) / 8;
    const std::size_t at = tokens.data_start();
    if ((file.size() - at) / row < height) return std::unexpected(cut());
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        store(std::size_t{y} * width + x, (file[at + y * row + x / 8] >> (7 - x % 8) & 1) != 0 ? 0 : 1);
  } else {
    const std::size_t bytes = wide ? 2 : 1;
    const std::size_t at = tokens.data_start();
    // Counts the whole samples left, so no byte total has to be computed. data_start is capped at
    // the file size, which keeps the subtraction from wrapping.
    if ((file.size() - at) / bytes < samples) return std::unexpected(cut());
    for (std::size_t i = 0; i < samples; ++i)
      store(i, wide ? (std::uint32_t{file[at + 2 * i]} << 8 | file[at + 2 * i + 1]) : file[at + i]);
  }
  if (cancel && cancel()) return std::unexpected(failure(FailureKind::canceled, {}));
  const std::uint16_t sample_bits = kind == '1' || kind == '4' ? 1 : wide ? 16 : 8;
  const Layout layout = depth == 1 ? Layout::grey : depth == 2 ? Layout::grey_alpha : depth == 3 ? Layout::rgb : Layout::rgba;
  Raster raster;
  raster.pixels = std::move(*out);
  // Describes the file and not the output: a P4 bitmap is recorded as 1 bit although its pixels
  // were widened to 8.
  raster.stored = {layout, static_cast<std::uint16_t>(sample_bits * depth)};
  return raster;
}

RasterResult read_tga(std::span<const std::uint8_t> file, const CancelCheck& cancel) {
  if (file.size() < 18) return std::unexpected(cut(false));
  const std::uint8_t id_length = file[0], map_type = file[1], type = file[2];
  const std::uint16_t map_first = le16(&file[3]), map_length = le16(&file[5]);
  const std::uint8_t map_bits = file[7];
  const std::uint32_t width = le16(&file[12]), height = le16(&file[14]);
  const std::uint8_t bits = file[16], descriptor = file[17];
  const bool rle = type >= 9 && type <= 11;
  // Run-length types are the plain ones plus 8: type 10 is true colour, like type 2.
  const std::uint8_t base = rle ? static_cast<std::uint8_t>(type - 8) : type;
  if (base < 1 || base > 3 || map_type > 1 || (base == 1 && map_type != 1) || width == 0 || height == 0)
    return std::unexpected(bad("invalid Targa header"));
  // Base 1 is palette, 2 true colour and 3 grey. A depth of 15 is read as two bytes, like 16.
  if ((base == 3 && bits != 8 && bits != 16) || (base == 2 && bits != 15 && bits != 16 && bits != 24 && bits != 32) ||
      (base == 1 && bits != 8 && bits != 16))
    return std::unexpected(failure(FailureKind::unsupported, "unsupported Targa layout", false));
  if (auto refusal = header_refusal(width, height)) return std::unexpected(*refusal);
  // The free-form identification field follows the 18-byte header and is skipped.
  std::size_t at = 18 + std::size_t{id_length};
  std::vector<std::uint8_t> palette;  // RGBA entries
  // Rounded up to whole bytes, so 15-bit entries take 2.
  const std::size_t map_entry = (map_bits + 7U) / 8;
  // A true-colour or grey file may carry a palette as well. It must be stepped over to find the
  // pixels, even though they do not use it.
  if (map_type == 1) {
    if (map_entry == 0 || map_entry > 4) return std::unexpected(bad("invalid Targa palette"));
    if (at + std::size_t{map_length} * map_entry > file.size()) return std::unexpected(cut(false));
    for (std::size_t i = 0; i < map_length; ++i) {
      const std::uint8_t* e = &file[at + i * map_entry];
      if (map_entry >= 3) {
        palette.insert(palette.end(), {e[2], e[1], e[0], map_entry == 4 ? e[3] : std::uint8_t{255}});
      } else {
        const unsigned v = map_entry == 2 ? le16(e) : e[0];
        // Five-bit channels are scaled by truncation here, so 16 becomes 131, where Mask::take
        // would round to 132.
        palette.insert(palette.end(), {static_cast<std::uint8_t>((v >> 10 & 31) * 255 / 31),
                                       static_cast<std::uint8_t>((v >> 5 & 31) * 255 / 31),
                                       static_cast<std::uint8_t>((v & 31) * 255 / 31), std::uint8_t{255}});
      }
    }
    at += std::size_t{map_length} * map_entry;
  }
  const bool alpha = (base == 2 && bits == 32) || (base == 3 && bits == 16) || (base == 1 && map_bits == 32);
  auto out = new_pixels(width, height, alpha ? 4 : 3, Sample::u8);
  if (!out) return std::unexpected(out.error());
  const std::size_t pixel = (bits + 7U) / 8;
  const std::size_t channels = out->channels;
  const bool top_down = (descriptor & 0x20) != 0, right_to_left = (descriptor & 0x10) != 0;
  // Converts the stored pixel with this number and puts it in its place. The index counts in file
  // order: at width 10, index 23 is row 2, column 3, before either direction flag turns it over.
  const auto write = [&](std::size_t index, const std::uint8_t* p) {
    const std::size_t y = index / width, x = index % width;
    const std::size_t row = top_down ? y : height - 1 - y, column = right_to_left ? width - 1 - x : x;
    std::uint8_t* px = &out->bytes[(row * width + column) * channels];
    std::uint8_t rgba[4] = {0, 0, 0, 255};
    if (base == 1) {
      const std::size_t i = (pixel == 2 ? le16(p) : p[0]);
      // Palette numbering starts at map_first, which is subtracted. An index outside the palette
      // stays opaque black.
      if (i >= map_first && i - map_first < map_length) std::memcpy(rgba, &palette[(i - map_first) * 4], 4);
    } else if (base == 3) {
      rgba[0] = rgba[1] = rgba[2] = p[0];
      if (bits == 16) rgba[3] = p[1];
    } else if (bits <= 16) {
      const unsigned v = le16(p);
      rgba[0] = static_cast<std::uint8_t>((v >> 10 & 31) * 255 / 31);
      rgba[1] = static_cast<std::uint8_t>((v >> 5 & 31) * 255 / 31);
      rgba[2] = static_cast<std::uint8_t>((v & 31) * 255 / 31);
    } else {
      rgba[0] = p[2];
      rgba[1] = p[1];
      rgba[2] = p[0];
      if (bits == 32) rgba[3] = p[3];
    }
    // Copies three bytes when the output has no alpha, which drops the fourth.
    std::memcpy(px, rgba, channels);
  };
  const std::size_t total = std::size_t{width} * height;
  if (!rle) {
    // The identification field can reach past the end of the file; limiting the position keeps the
    // subtraction from wrapping.
    if ((file.size() - std::min(at, file.size())) / pixel < total) return std::unexpected(cut());
    for (std::size_t i = 0; i < total; ++i) write(i, &file[at + i * pixel]);
  } else {
    std::size_t i = 0;
    while (i < total) {
      if (at >= file.size()) return std::unexpected(cut());
      const std::uint8_t head = file[at++];
      // The low seven bits hold the count less one: 0x83 is a run of 4.
      const std::size_t count = (head & 0x7F) + 1U;
      // Checked before writing, since write does not test its index. Runs may cross from one row
      // to the next.
      if (count > total - i) return std::unexpected(bad("a run passes the image's end", true));
      if ((head & 0x80) != 0) {
        if (file.size() - at < pixel) return std::unexpected(cut());
        // The same stored pixel is written each time, and the position moves past it once
        // afterwards.
        for (std::size_t k = 0; k < count; ++k) write(i++, &file[at]);
        at += pixel;
      } else {
        if ((file.size() - at) / pixel < count) return std::unexpected(cut());
        for (std::size_t k = 0; k < count; ++k, at += pixel) write(i++, &file[at]);
      }
    }
  }
  if (cancel && cancel()) return std::unexpected(failure(FailureKind::canceled, {}));
  Raster raster;
  raster.pixels = std::move(*out);
  if (base == 1) raster.stored = {Layout::indexed, bits};
  else if (base == 3) raster.stored = bits == 16 ? Stored{Layout::grey_alpha, 16} : Stored{Layout::grey, 8};
  else if (bits <= 16) raster.stored = {Layout::rgb5, 16};
  else raster.stored = bits == 32 ? Stored{Layout::rgba, 32} : Stored{Layout::rgb, 24};
  return raster;
}

RasterResult read_hdr(std::span<const std::uint8_t> file, const CancelCheck& cancel) {
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  if (!text.starts_with("#?")) return std::unexpected(bad("not a Radiance image"));
  // An empty line ends the text header, and the line after it gives the size.
  const std::size_t blank = text.find("\n\n");
  if (blank == std::string_view::npos) return std::unexpected(cut(false));
  const std::size_t line_end = text.find('\n', blank + 2);
  if (line_end == std::string_view::npos) return std::unexpected(cut(false));
  const std::string line(text.substr(blank + 2, line_end - blank - 2));
  char y_sign = 0, x_sign = 0, y_axis = 0, x_axis = 0;
  unsigned long height = 0, width = 0;
  // Accepts just the usual order, such as "-Y 600 +X 800": rows from the top, columns from the
  // left. Other orientations are refused as unsupported.
  if (std::sscanf(line.c_str(), "%c%c %lu %c%c %lu", &y_sign, &y_axis, &height, &x_sign, &x_axis, &width) != 6 ||
      y_axis != 'Y' || x_axis != 'X' || y_sign != '-' || x_sign != '+' || width == 0 || height == 0 ||
      width > UINT32_MAX || height > UINT32_MAX)
    return std::unexpected(failure(FailureKind::unsupported, "unsupported Radiance layout", false));
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  if (auto refusal = header_refusal(w, h)) return std::unexpected(*refusal);
  auto out = new_pixels(w, h, 3, Sample::f32);
  if (!out) return std::unexpected(out.error());
  std::size_t at = line_end + 1;
  // Holds one row of four-byte pixels, three colour bytes and a shared exponent, and is reused for
  // all rows.
  std::vector<std::uint8_t> row(std::size_t{w} * 4);
  auto* floats = reinterpret_cast<float*>(out->bytes.data());
  for (std::uint32_t y = 0; y < h; ++y) {
    if (file.size() - at < 4) return std::unexpected(cut());
    // A row is run-length coded when it starts with 2, 2 and its own width, high byte first. Other
    // rows hold plain pixels, as do widths outside 8 to 32767.
    if (w >= 8 && w < 0x8000 && file[at] == 2 && file[at + 1] == 2 && (file[at + 2] << 8 | file[at + 3]) == static_cast<int>(w)) {
      at += 4;
      // The four components are stored one after another, each for the whole row; the index puts
      // them back together pixel by pixel.
      for (int c = 0; c < 4; ++c) {
        std::uint32_t x = 0;
        while (x < w) {
          if (at >= file.size()) return std::unexpected(cut());
          unsigned count = file[at++];
          // Above 128 the excess is a repeat count: 131 repeats the next byte 3 times. From 1 to
          // 128 it is a number of literal bytes.
          if (count > 128) {
            count -= 128;
            if (count > w - x) return std::unexpected(bad("a run passes the row's end", true));
            if (at >= file.size()) return std::unexpected(cut());
            for (unsigned k = 0; k < count; ++k) row[(x++) * 4 + c] = file[at];
            ++at;
          } else {
            // A zero count would make no progress, so it is refused together with counts that pass
            // the row's end.
            if (count == 0 || count > w - x) return std::unexpected(bad("a run passes the row's end", true));
            if (file.size() - at < count) return std::unexpected(cut());
            for (unsigned k = 0; k < count; ++k) row[(x++) * 4 + c] = file[at++];
          }
        }
      }
    } else {
      if ((file.size() - at) / 4 < w) return std::unexpected(cut());
      std::memcpy(row.data(), &file[at], row.size());
      at += row.size();
    }
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = &row[std::size_t{x} * 4];
      // The exponent is biased by 128, and a further 8 turns the colour byte into a fraction. With
      // exponent 129 the scale is 2 to the power -7, so a byte of 128 becomes 1.0. A zero exponent
      // means black.
      const float scale = p[3] == 0 ? 0.0F : std::ldexp(1.0F, p[3] - 136);
      for (int c = 0; c < 3; ++c) floats[(std::size_t{y} * w + x) * 3 + c] = static_cast<float>(p[c]) * scale;
    }
  }
  if (cancel && cancel()) return std::unexpected(failure(FailureKind::canceled, {}));
  Raster raster;
  raster.pixels = std::move(*out);
  raster.stored = {Layout::rgb_float, 96};
  return raster;
}

}  // namespace quorvel::comparison::image_decode
