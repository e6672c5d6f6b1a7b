#include <emmintrin.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "formats/image/exif/exif.hpp"
#include "formats/image/decoded/limits.hpp"
#include "formats/image/internal/raster.hpp"
#include "base/file_io/huge_pages.hpp"
#include "base/threads/scoped_thread.hpp"

// PNG and APNG by hand: the image data is inflated through ISA-L piece by piece, a window of rows
// at a time, and the rows are unfiltered from the window straight into the output buffer.

namespace quorvel::comparison::image_decode {

namespace {

constexpr std::uint32_t MOST_CHUNK_BYTES = 0x7FFF'FFFF;
constexpr std::size_t MOST_PROFILE_BYTES = 16 * 1024 * 1024;

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

constexpr std::uint32_t tag(const char (&name)[5]) {
  return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
         std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint8_t(name[3]);
}

struct Decompressor {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  ~Decompressor() {
    if (d != nullptr) libdeflate_free_decompressor(d);
  }
};

// Told that the decoder reads nothing before this byte of the file again, unless it is brought
// back (a Restore that answers whether it was).
using ReadPast = std::function<void(const std::uint8_t*)>;
using Restore = std::function<bool()>;

struct FrameControl {
  std::uint32_t width = 0, height = 0, x = 0, y = 0;
  std::uint8_t dispose = 0, blend = 0;
  std::vector<std::span<const std::uint8_t>> data;
};

struct Png {
  std::uint32_t width = 0, height = 0;
  std::uint8_t depth = 0, colour = 0, interlace = 0;
  std::vector<std::uint8_t> palette;  // RGB triples
  std::vector<std::uint8_t> transparency;
  bool has_transparency = false;
  std::optional<std::vector<std::uint8_t>> icc_profile;
  std::optional<std::uint8_t> orientation;
  std::vector<std::span<const std::uint8_t>> image_data;
  bool cut = false;  // the file ends inside a chunk or before the end chunk
  bool animated = false;
  bool default_is_frame = false;
  std::vector<FrameControl> frames;
};

std::uint8_t stored_channels(std::uint8_t colour) {
  switch (colour) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

bool valid_depth(std::uint8_t colour, std::uint8_t depth) {
  switch (colour) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

std::optional<std::vector<std::uint8_t>> inflate_profile(std::span<const std::uint8_t> data) {
  const auto name_end = std::find(data.begin(), data.end(), std::uint8_t{0});
  if (name_end == data.end() || std::distance(name_end, data.end()) < 2 || name_end[1] != 0) return std::nullopt;
  const std::span<const std::uint8_t> stream(name_end + 2, data.end());
  Decompressor inflater;
  if (inflater.d == nullptr) return std::nullopt;
  for (std::size_t size = 256 * 1024; size <= MOST_PROFILE_BYTES; size *= 4) {
    std::vector<std::uint8_t> out(size);
    std::size_t actual = 0;
    const auto result =
        libdeflate_zlib_decompress(inflater.d, stream.data(), stream.size(), out.data(), out.size(), &actual);
    if (result == LIBDEFLATE_SUCCESS) {
      out.resize(actual);
      return out;
    }
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE) return std::nullopt;
  }
  return std::nullopt;
}

std::expected<Png, DecoderError> read_chunks(std::span<const std::uint8_t> file) {
  Png png;
  if (file.size() < 8 || std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8) != 0)
    return std::unexpected(failure(FailureKind::decoding, "invalid PNG signature", false));
  std::size_t at = 8;
  bool header = false;
  bool ended = false;
  bool seen_data = false;
  FrameControl* current = nullptr;
  while (!ended) {
    if (file.size() - at < 12) {
      png.cut = true;
      break;
    }
    const std::uint32_t length = be32(&file[at]);
    const std::uint32_t type = be32(&file[at + 4]);
    if (length > MOST_CHUNK_BYTES) return std::unexpected(failure(FailureKind::decoding, "chunk length is too large", false));
    if (file.size() - at - 12 < length) {
      png.cut = true;
      // The image data that is there may still be enough for a frame before it.
      if (type == tag("IDAT") && header) png.image_data.push_back(file.subspan(at + 8, file.size() - at - 8));
      break;
    }
    const std::span<const std::uint8_t> data = file.subspan(at + 8, length);
    const bool critical = (type >> 29 & 1) == 0;
    if (critical && libdeflate_crc32(0, &file[at + 4], length + 4) != be32(&file[at + 8 + length]))
      return std::unexpected(failure(FailureKind::decoding, "CRC error in a critical chunk", false));
    at += 12 + std::size_t{length};
    if (!header && type != tag("IHDR"))
      return std::unexpected(failure(FailureKind::decoding, "the first chunk is not IHDR", false));
    switch (type) {
      case tag("IHDR"):
        if (header || length != 13) return std::unexpected(failure(FailureKind::decoding, "invalid IHDR chunk", false));
        header = true;
        png.width = be32(&data[0]);
        png.height = be32(&data[4]);
        png.depth = data[8];
        png.colour = data[9];
        png.interlace = data[12];
        if (png.width == 0 || png.height == 0 || !valid_depth(png.colour, png.depth) || data[10] != 0 ||
            data[11] != 0 || png.interlace > 1)
          return std::unexpected(failure(FailureKind::decoding, "invalid IHDR values", false));
        break;
      case tag("PLTE"):
        if (length % 3 != 0 || length == 0 || length > 768)
          return std::unexpected(failure(FailureKind::decoding, "invalid palette", false));
        png.palette.assign(data.begin(), data.end());
        break;
      case tag("tRNS"):
        png.transparency.assign(data.begin(), data.end());
        png.has_transparency = (png.colour == 0 && length >= 2) || (png.colour == 2 && length >= 6) ||
                               (png.colour == 3 && length > 0);
        break;
      case tag("iCCP"):
        if (!png.icc_profile) png.icc_profile = inflate_profile(data);
        break;
      case tag("eXIf"):
        png.orientation = exif::orientation_of(data);
        break;
      case tag("acTL"):
        if (!seen_data && length == 8) png.animated = true;
        break;
      case tag("fcTL"):
        if (!png.animated) break;
        if (length != 26) return std::unexpected(failure(FailureKind::decoding, "invalid fcTL chunk", false));
        png.frames.push_back(FrameControl{be32(&data[4]), be32(&data[8]), be32(&data[12]), be32(&data[16]), data[24],
                                          data[25], {}});
        current = &png.frames.back();
        if (!seen_data) png.default_is_frame = true;
        break;
      case tag("IDAT"):
        seen_data = true;
        png.image_data.push_back(data);
        if (png.default_is_frame && current != nullptr && png.frames.size() == 1) current->data.push_back(data);
        break;
      case tag("fdAT"):
        if (current != nullptr && length >= 4) current->data.push_back(data.subspan(4));
        break;
      case tag("IEND"):
        ended = true;
        break;
      default:
        if (critical) return std::unexpected(failure(FailureKind::decoding, "unknown critical chunk", false));
        break;
    }
  }
  if (!header) return std::unexpected(failure(FailureKind::truncated, "no IHDR chunk", false));
  if (png.colour == 3 && png.palette.empty())
    return std::unexpected(failure(FailureKind::decoding, "palette image without a PLTE chunk", false));
  return png;
}

// The decoder's output type: 8 or 16 bits, with an alpha channel when the file has one or a
// transparency chunk, palettes expanded to RGB.
// With `direct`, 8-bit colour goes straight to RGBA, which saves the conversion's copy of an
// image that will not be scaled.
std::uint8_t output_channels(const Png& png, bool direct) {
  const std::uint8_t base = png.colour == 3 ? 3 : stored_channels(png.colour);
  if (direct && base == 3 && png.depth == 8) return 4;
  return png.has_transparency && (base == 1 || base == 3) ? static_cast<std::uint8_t>(base + 1) : base;
}

Sample output_sample(const Png& png) { return png.depth == 16 ? Sample::u16 : Sample::u8; }

std::size_t raw_row_size(const Png& png, std::uint32_t width) {
  return (std::size_t{width} * stored_channels(png.colour) * png.depth + 7) / 8;
}

// The Paeth predictor without branches: ties go to the left, then to the one above.
inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int near = pb < pa ? b : a;
  return static_cast<std::uint8_t>(pc < std::min(pa, pb) ? c : near);
}

// The filters write each row from `src` into `dst`, which may be `src` itself or lie before it
// (a row unfiltered in place from the inflated data into the output): every byte of `src` is read
// before the byte of `dst` over it is written. `prev` is the row above, unfiltered.

// The filters with the pixel size known at compile time, so that the loops over a pixel's bytes
// unroll; the first pixel has nothing to its left.
template <std::size_t BPP>
void unfilter_sized(std::uint8_t filter, std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* prev,
                    std::size_t length) {
  const std::size_t first = std::min(BPP, length);
  switch (filter) {
    case 1:
      for (std::size_t i = 0; i < first; ++i) dst[i] = src[i];
      for (std::size_t i = BPP; i < length; ++i) dst[i] = static_cast<std::uint8_t>(src[i] + dst[i - BPP]);
      return;
    case 3:
      for (std::size_t i = 0; i < first; ++i) dst[i] = static_cast<std::uint8_t>(src[i] + (prev[i] >> 1));
      for (std::size_t i = BPP; i < length; ++i)
        dst[i] = static_cast<std::uint8_t>(src[i] + ((unsigned{dst[i - BPP]} + prev[i]) >> 1));
      return;
    case 4:
      for (std::size_t i = 0; i < first; ++i) dst[i] = static_cast<std::uint8_t>(src[i] + prev[i]);
      for (std::size_t i = BPP; i < length; ++i)
        dst[i] = static_cast<std::uint8_t>(src[i] + paeth(dst[i - BPP], prev[i], prev[i - BPP]));
      return;
    default: return;
  }
}

// Sub, Average and Paeth on 3- and 4-byte pixels with the channels of a pixel side by side in
// 16-bit lanes: the filters are serial from pixel to pixel, but not across a pixel's channels.
template <std::size_t BPP>
inline __m128i load_pixel(const std::uint8_t* p) {
  std::uint32_t v = 0;
  if constexpr (BPP == 4) {
    std::memcpy(&v, p, 4);
  } else {
    // Put together in a register: three bytes copied into a word go through memory, and the
    // load of the whole word then waits for the narrow stores.
    v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
  }
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}

template <std::size_t BPP>
inline void store_pixel(std::uint8_t* p, __m128i v) {
  const std::uint32_t out = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
  if constexpr (BPP == 4) {
    std::memcpy(p, &out, 4);
  } else {
    p[0] = static_cast<std::uint8_t>(out);
    p[1] = static_cast<std::uint8_t>(out >> 8);
    p[2] = static_cast<std::uint8_t>(out >> 16);
  }
}

// The filter's prediction from the pixel to the left (a), above (b) and above left (c).
template <std::uint8_t FILTER>
inline __m128i predicted(__m128i a, [[maybe_unused]] __m128i b, [[maybe_unused]] __m128i c) {
  if constexpr (FILTER == 1) {
    return a;
  } else if constexpr (FILTER == 3) {
    return _mm_srli_epi16(_mm_add_epi16(a, b), 1);
  } else {
    const __m128i zero = _mm_setzero_si128();
    const auto absolute = [&](__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(zero, x)); };
    const auto choose = [](__m128i mask, __m128i yes, __m128i no) {
      return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    const __m128i to_a = _mm_sub_epi16(b, c), to_b = _mm_sub_epi16(a, c);
    const __m128i pa = absolute(to_a), pb = absolute(to_b), pc = absolute(_mm_add_epi16(to_a, to_b));
    const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    return choose(_mm_cmpeq_epi16(smallest, pa), a, choose(_mm_cmpeq_epi16(smallest, pb), b, c));
  }
}

template <std::size_t BPP, std::uint8_t FILTER>
void filter_pixels(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* prev, std::size_t length) {
  const __m128i low = _mm_set1_epi16(0xFF);
  __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
  for (std::size_t i = 0; i + BPP <= length; i += BPP) {
    const __m128i b = FILTER == 1 ? c : load_pixel<BPP>(prev + i);
    a = _mm_and_si128(_mm_add_epi16(load_pixel<BPP>(src + i), predicted<FILTER>(a, b, c)), low);
    c = b;
    store_pixel<BPP>(dst + i, a);
  }
}

// Two rows with the same filter at once, the second one pixel behind the first, so that the two
// serial chains run side by side; the row above the second is the first as it comes, in registers.
// `dst1` is apart from the rest; `dst0` is as the filters' `dst`.
template <std::size_t BPP, std::uint8_t FILTER>
void filter_pixel_pair(std::uint8_t* dst0, const std::uint8_t* src0, const std::uint8_t* prev0, std::uint8_t* dst1,
                       const std::uint8_t* src1, std::size_t length) {
  const __m128i low = _mm_set1_epi16(0xFF);
  const std::size_t pixels = length / BPP;
  __m128i a0 = _mm_setzero_si128(), c0 = _mm_setzero_si128();
  __m128i a1 = _mm_setzero_si128(), c1 = _mm_setzero_si128();
  for (std::size_t i = 0; i < pixels; ++i) {
    const __m128i b0 = FILTER == 1 ? c0 : load_pixel<BPP>(prev0 + i * BPP);
    const __m128i out0 = _mm_and_si128(_mm_add_epi16(load_pixel<BPP>(src0 + i * BPP), predicted<FILTER>(a0, b0, c0)), low);
    c0 = b0;
    if (i > 0) {
      // Above pixel i - 1 of the second row: pixel i - 1 of the first, still in a0.
      a1 = _mm_and_si128(_mm_add_epi16(load_pixel<BPP>(src1 + (i - 1) * BPP), predicted<FILTER>(a1, a0, c1)), low);
      c1 = a0;
      store_pixel<BPP>(dst1 + (i - 1) * BPP, a1);
    }
    a0 = out0;
    store_pixel<BPP>(dst0 + i * BPP, a0);
  }
  if (pixels > 0) {
    a1 = _mm_and_si128(_mm_add_epi16(load_pixel<BPP>(src1 + (pixels - 1) * BPP), predicted<FILTER>(a1, a0, c1)), low);
    store_pixel<BPP>(dst1 + (pixels - 1) * BPP, a1);
  }
}

// filter_pixel_pair when both rows have the same serial filter on 3- or 4-byte pixels; false, and
// nothing written, otherwise.
bool unfilter_pair(std::uint8_t filter0, std::uint8_t filter1, std::uint8_t* dst0, const std::uint8_t* src0,
                   const std::uint8_t* prev0, std::uint8_t* dst1, const std::uint8_t* src1, std::size_t length,
                   std::size_t bpp) {
  if (filter0 != filter1 || (filter0 != 1 && filter0 != 3 && filter0 != 4) || (bpp != 3 && bpp != 4) ||
      length % bpp != 0)
    return false;
  const auto run = [&]<std::size_t BPP>() {
    if (filter0 == 1) filter_pixel_pair<BPP, 1>(dst0, src0, prev0, dst1, src1, length);
    else if (filter0 == 3) filter_pixel_pair<BPP, 3>(dst0, src0, prev0, dst1, src1, length);
    else filter_pixel_pair<BPP, 4>(dst0, src0, prev0, dst1, src1, length);
  };
  if (bpp == 3) run.template operator()<3>();
  else run.template operator()<4>();
  return true;
}

// Up, sixteen bytes at a time: each block of `src` is loaded before the block of `dst` that may
// lie over part of it is stored, and later blocks of `src` lie past what is stored.
void filter_up(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* prev, std::size_t length) {
  std::size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const __m128i filtered = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi8(filtered, above));
  }
  for (; i < length; ++i) dst[i] = static_cast<std::uint8_t>(src[i] + prev[i]);
}

template <std::size_t BPP>
void filter_pixels_by_type(std::uint8_t filter, std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* prev,
                           std::size_t length) {
  if (filter == 1) filter_pixels<BPP, 1>(dst, src, prev, length);
  else if (filter == 3) filter_pixels<BPP, 3>(dst, src, prev, length);
  else filter_pixels<BPP, 4>(dst, src, prev, length);
}

bool unfilter(std::uint8_t filter, std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* prev,
              std::size_t length, std::size_t bpp) {
  if (filter > 4) return false;
  if (filter == 0) {
    if (dst != src) std::memmove(dst, src, length);
    return true;
  }
  if (filter == 2) {
    filter_up(dst, src, prev, length);
    return true;
  }
  if ((bpp == 3 || bpp == 4) && length % bpp == 0) {
    if (bpp == 3) filter_pixels_by_type<3>(filter, dst, src, prev, length);
    else filter_pixels_by_type<4>(filter, dst, src, prev, length);
    return true;
  }
  switch (bpp) {
    case 1: unfilter_sized<1>(filter, dst, src, prev, length); break;
    case 2: unfilter_sized<2>(filter, dst, src, prev, length); break;
    case 3: unfilter_sized<3>(filter, dst, src, prev, length); break;
    case 4: unfilter_sized<4>(filter, dst, src, prev, length); break;
    case 6: unfilter_sized<6>(filter, dst, src, prev, length); break;
    default: unfilter_sized<8>(filter, dst, src, prev, length); break;
  }
  return true;
}

// One unfiltered row in the stored layout into the output type.
void widen(const Png& png, const std::uint8_t* raw, std::uint8_t* out, std::uint32_t width, std::uint8_t out_channels) {
  const std::uint8_t channels = stored_channels(png.colour);
  const bool transparency = png.has_transparency;
  if (png.depth == 16) {
    const std::uint16_t key[3] = {transparency && png.transparency.size() >= 2 ? be16(&png.transparency[0]) : std::uint16_t{0},
                                  transparency && png.transparency.size() >= 4 ? be16(&png.transparency[2]) : std::uint16_t{0},
                                  transparency && png.transparency.size() >= 6 ? be16(&png.transparency[4]) : std::uint16_t{0}};
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint16_t v[4];
      bool matches = true;
      for (std::uint8_t c = 0; c < channels; ++c) {
        v[c] = be16(raw + (std::size_t{x} * channels + c) * 2);
        matches = matches && v[c] == key[c];
      }
      if (out_channels > channels) v[channels] = matches ? 0 : 0xFFFF;
      std::memcpy(out + std::size_t{x} * out_channels * 2, v, out_channels * 2U);
    }
    return;
  }
  if (png.colour == 3) {
    const std::size_t entries = png.palette.size() / 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned shift = 8 - png.depth;
      const std::size_t bit = std::size_t{x} * png.depth;
      const unsigned index = (raw[bit / 8] >> (shift - bit % 8)) & ((1U << png.depth) - 1);
      std::uint8_t* px = out + std::size_t{x} * out_channels;
      if (index < entries) {
        std::memcpy(px, &png.palette[index * 3], 3);
      } else {
        px[0] = px[1] = px[2] = 0;
      }
      if (out_channels == 4) px[3] = index < png.transparency.size() ? png.transparency[index] : 255;
    }
    return;
  }
  if (png.depth < 8) {
    const unsigned top = (1U << png.depth) - 1;
    const unsigned key = transparency ? be16(&png.transparency[0]) : 0x10000;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t bit = std::size_t{x} * png.depth;
      const unsigned value = (raw[bit / 8] >> (8 - png.depth - bit % 8)) & top;
      std::uint8_t* px = out + std::size_t{x} * out_channels;
      px[0] = static_cast<std::uint8_t>(value * 255 / top);
      if (out_channels == 2) px[1] = value == key ? 0 : 255;
    }
    return;
  }
  if (out_channels == channels) {
    std::memcpy(out, raw, std::size_t{width} * channels);
    return;
  }
  if (!transparency) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::memcpy(out + std::size_t{x} * 4, raw + std::size_t{x} * 3, 3);
      out[std::size_t{x} * 4 + 3] = 255;
    }
    return;
  }
  // Eight bits with a transparency key.
  const unsigned key[3] = {be16(&png.transparency[0]), png.transparency.size() >= 4 ? be16(&png.transparency[2]) : 0U,
                           png.transparency.size() >= 6 ? be16(&png.transparency[4]) : 0U};
  for (std::uint32_t x = 0; x < width; ++x) {
    bool matches = true;
    for (std::uint8_t c = 0; c < channels; ++c) {
      out[std::size_t{x} * out_channels + c] = raw[std::size_t{x} * channels + c];
      matches = matches && raw[std::size_t{x} * channels + c] == key[c];
    }
    out[std::size_t{x} * out_channels + channels] = matches ? 0 : 255;
  }
}

struct Pass {
  std::uint32_t x0, y0, dx, dy;
};
constexpr std::array<Pass, 7> ADAM7{{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};

std::uint32_t pass_extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

// The image data as one stream: the only piece, or the pieces copied one after another into `joined`.
std::span<const std::uint8_t> joined_copy(const std::vector<std::span<const std::uint8_t>>& pieces,
                                          std::vector<std::uint8_t>& joined) {
  if (pieces.size() == 1) return pieces.front();
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  joined.reserve(total);
  for (const auto& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
  return joined;
}

// Inflates exactly `out.size()` bytes of the image data in one call.
std::optional<DecoderError> inflate(std::span<const std::uint8_t> stream, bool cut, std::span<std::uint8_t> out) {
  if (stream.empty()) {
    return cut ? failure(FailureKind::truncated, "no image data") : failure(FailureKind::decoding, "no image data");
  }
  Decompressor inflater;
  if (inflater.d == nullptr) return failure(FailureKind::limit, "out of memory");
  std::size_t actual = 0;
  const auto result = libdeflate_zlib_decompress(inflater.d, stream.data(), stream.size(), out.data(), out.size(), &actual);
  // More data than the image holds is ignored, as other readers do.
  if (result == LIBDEFLATE_SUCCESS && actual == out.size()) return std::nullopt;
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return std::nullopt;
  if (cut) return failure(FailureKind::truncated, "the image data ends early");
  return failure(FailureKind::decoding, result == LIBDEFLATE_SUCCESS ? "the image data is too short"
                                                                     : "the image data is not a valid zlib stream");
}

// The image data inflated piece by piece as the rows ask for it, so that neither the pieces joined
// nor the whole inflated data is held. It answers only for sound data, the image's bytes followed
// by the stream's checksum or by more of the stream: for anything else (a stream damaged or cut, a
// checksum wrong or partly there) the whole-buffer inflation says what the image is, as it reads
// some such streams into an image.
class Inflater {
 public:
  Inflater(const std::vector<std::span<const std::uint8_t>>& pieces, const ReadPast& read_past)
      : pieces_(pieces), read_past_(read_past) {
    std::uint8_t header[2] = {};
    std::size_t taken = 0;
    while (taken < 2 && next_piece()) {
      const std::size_t n = std::min<std::size_t>(2 - taken, state_->avail_in);
      std::memcpy(header + taken, state_->next_in, n);
      state_->next_in += n;
      state_->avail_in -= static_cast<std::uint32_t>(n);
      taken += n;
    }
    const unsigned word = unsigned{header[0]} << 8 | header[1];
    sound_ = taken == 2 && word % 31 == 0 && (header[0] & 0x0F) == 8 && header[0] >> 4 <= 7 && (header[1] & 0x20) == 0;
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The next `out.size()` inflated bytes; false once the data is not sound.
  bool fill(std::span<std::uint8_t> out) {
    for (std::size_t at = 0; sound_ && at < out.size();) {
      if (ended_) sound_ = false;
      else at += step(out.data() + at, std::min<std::size_t>(out.size() - at, UINT32_MAX));
    }
    return sound_;
  }

  // Once the image's bytes are out: whether the stream ends there with its checksum, or goes on
  // far enough from the end of the data that a whole-buffer reader meets the byte past the image.
  bool finish() {
    std::uint8_t beyond = 0;
    while (sound_ && !ended_) {
      if (step(&beyond, 1) == 1) {
        std::size_t left = state_->avail_in;
        for (std::size_t k = piece_; k < pieces_.size(); ++k) left += pieces_[k].size();
        return left >= CHECKSUM_BYTES;
      }
    }
    return sound_;
  }

 private:
  // One call of the inflater into `room` bytes at `out`; the bytes it made.
  std::size_t step(std::uint8_t* out, std::size_t room) {
    // With no input left, the inflater may still hold bits of the end of the stream.
    if (state_->avail_in == 0) next_piece();
    state_->next_out = out;
    state_->avail_out = static_cast<std::uint32_t>(room);
    const std::uint32_t in_before = state_->avail_in;
    const int status = isal_inflate(state_.get());
    const std::size_t made = room - state_->avail_out;
    if (status != ISAL_DECOMP_OK) sound_ = false;
    else if (state_->block_state == ISAL_BLOCK_FINISH) ended_ = true;
    else if (made == 0 && state_->avail_in == in_before) sound_ = false;
    if (read_past_ && state_->next_in >= told_ + TELL_EVERY) {
      told_ = state_->next_in;
      read_past_(told_);
    }
    return made;
  }

  bool next_piece() {
    while (piece_ < pieces_.size()) {
      const std::span<const std::uint8_t> piece = pieces_[piece_++];
      if (piece.empty()) continue;
      state_->next_in = const_cast<std::uint8_t*>(piece.data());
      state_->avail_in = static_cast<std::uint32_t>(piece.size());
      if (told_ == nullptr) told_ = piece.data();
      return true;
    }
    return false;
  }

  static std::unique_ptr<inflate_state> started_state() {
    // isal_inflate_init sets every field it reads, so the 85 KiB need no clearing first.
    std::unique_ptr<inflate_state> state(new inflate_state);
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_ZLIB_NO_HDR_VER;
    return state;
  }

  // A whole-buffer reader keeps the last four bytes for the checksum.
  static constexpr std::size_t CHECKSUM_BYTES = 4;
  // The caller hears of the bytes read past at this spacing, to give their pages back.
  static constexpr std::size_t TELL_EVERY = std::size_t{1} << 20;

  const std::vector<std::span<const std::uint8_t>>& pieces_;
  const ReadPast& read_past_;
  std::unique_ptr<inflate_state> state_ = started_state();
  std::size_t piece_ = 0;
  const std::uint8_t* told_ = nullptr;
  bool ended_ = false;
  bool sound_ = true;
};

// Unfilters rows of one image into its output buffer and widens them to the output type.
class RowUnfilter {
 public:
  RowUnfilter(const Png& png, std::uint32_t width, std::uint8_t channels, std::uint8_t* out, std::size_t out_row)
      : png_(png),
        width_(width),
        channels_(channels),
        bpp_(std::max<std::size_t>(1, std::size_t{stored_channels(png.colour)} * png.depth / 8)),
        raw_row_(raw_row_size(png, width)),
        out_row_(out_row),
        out_(out),
        // Where the output is the unfiltered bytes themselves, rows are unfiltered straight into
        // place, the row above being output.
        in_place_(png.depth == 8 && png.colour != 3 && channels == stored_channels(png.colour)),
        zeros_(raw_row_, 0),
        prev_(raw_row_, 0),
        row_(raw_row_),
        second_(raw_row_) {}

  // Rows [first, end), their filtered bytes (the filter type first) at `rows` one after another.
  // `apart`: those bytes lie apart from the output; otherwise an output row ends before its
  // filtered row begins, as when they were inflated into the tail of the output buffer. False on
  // an unknown filter type.
  bool run(const std::uint8_t* rows, std::uint32_t first, std::uint32_t end, bool apart) {
    for (std::uint32_t y = first; y < end;) {
      const std::uint8_t* source = rows + std::size_t{y - first} * (raw_row_ + 1);
      const std::uint8_t filter = source[0];
      std::uint8_t* target = in_place_ ? out_ + std::size_t{y} * out_row_ : row_.data();
      const std::uint8_t* above = !in_place_ ? prev_.data() : y == 0 ? zeros_.data() : target - out_row_;
      // A pair of rows with the same serial filter is unfiltered at once, the second row into a
      // buffer of its own unless it may go straight into place.
      const bool straight = in_place_ && apart;
      std::uint8_t* below = straight ? target + out_row_ : second_.data();
      if (y + 1 < end && unfilter_pair(filter, source[raw_row_ + 1], target, source + 1, above, below,
                                       source + raw_row_ + 2, raw_row_, bpp_)) {
        if (in_place_) {
          if (!straight) std::memcpy(target + out_row_, second_.data(), raw_row_);
        } else {
          widen(png_, row_.data(), out_ + std::size_t{y} * out_row_, width_, channels_);
          widen(png_, second_.data(), out_ + std::size_t{y + 1} * out_row_, width_, channels_);
          second_.swap(prev_);
        }
        y += 2;
        continue;
      }
      if (!unfilter(filter, target, source + 1, above, raw_row_, bpp_)) return false;
      if (!in_place_) {
        widen(png_, row_.data(), out_ + std::size_t{y} * out_row_, width_, channels_);
        row_.swap(prev_);
      }
      ++y;
    }
    return true;
  }

 private:
  const Png& png_;
  std::uint32_t width_;
  std::uint8_t channels_;
  std::size_t bpp_, raw_row_, out_row_;
  std::uint8_t* out_;
  bool in_place_;
  const std::vector<std::uint8_t> zeros_;
  std::vector<std::uint8_t> prev_, row_, second_;
};

// Zeroing the fresh pages of a large output buffer is a good part of decoding it. A thread of its
// own faults in the next huge page once the rows are halfway through the one being written, so
// the decoding thread seldom waits for it, and the memory held runs at most that one page ahead of
// the rows, and only half the time. It sleeps while it waits: a worker that spins would take a
// core from the decoding.
class PagesAhead {
 public:
  // `block` holds `bytes` bytes of room; the first `first` of them are written before any is asked.
  PagesAhead(std::uint8_t* block, std::size_t bytes, std::size_t first)
      : end_(reinterpret_cast<std::uintptr_t>(block) + bytes),
        asked_(page_end(reinterpret_cast<std::uintptr_t>(block) + first)),
        faulted_(asked_) {
    if (bytes < 4 * HUGE_PAGE) return;
    auto started = threads::ScopedThread::start({"pages-ahead"}, [this] { fault_asked(); });
    if (started) worker_ = std::move(*started);
  }
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;
  ~PagesAhead() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    asked_more_.notify_one();
    (void)worker_.join();
  }

  // The bytes up to `written` are being written now.
  void reach(const std::uint8_t* written) {
    const std::uintptr_t want = std::min(page_end(reinterpret_cast<std::uintptr_t>(written) + HUGE_PAGE / 2), end_);
    {
      const std::lock_guard lock(mutex_);
      if (want <= asked_) return;
      asked_ = want;
    }
    asked_more_.notify_one();
  }

 private:
  static constexpr std::uintptr_t HUGE_PAGE = file_io::huge_page_bytes;
  static constexpr std::uintptr_t page_end(std::uintptr_t at) { return file_io::huge_page_end(at); }

  void fault_asked() {
    std::unique_lock lock(mutex_);
    for (;;) {
      asked_more_.wait(lock, [this] { return done_ || asked_ > faulted_; });
      if (done_) return;
      const std::uintptr_t from = faulted_, to = asked_;
      lock.unlock();
      file_io::fault_in(reinterpret_cast<void*>(from), to - from);
      lock.lock();
      faulted_ = to;
    }
  }

  const std::uintptr_t end_;
  std::mutex mutex_;
  std::condition_variable asked_more_;
  std::uintptr_t asked_, faulted_;
  bool done_ = false;
  threads::ScopedThread worker_;
};

// Rows of the image data are inflated this many bytes at a time, at least two rows: a window that
// stays in the cache while its rows are unfiltered.
constexpr std::size_t WINDOW_BYTES = 256 * 1024;

// The image of data that is not interlaced, inflated a window of rows at a time into `image`;
// false, and `image` partly written, when the data is not sound.
std::expected<bool, DecoderError> decode_streamed(const Png& png, const std::vector<std::span<const std::uint8_t>>& pieces,
                                                  PixelBuffer& image, const ReadPast& read_past) {
  const std::size_t raw_row = raw_row_size(png, image.width);
  const std::size_t out_row = image.row_size();
  const std::size_t window_rows = std::max<std::size_t>(2, WINDOW_BYTES / (raw_row + 1));
  std::vector<std::uint8_t> window(std::min<std::size_t>(window_rows, image.height) * (raw_row + 1));
  // Filled once throughout: on huge pages its first touch costs less than page by page. It grows
  // a window at a time, so that its pages come as the file's bytes go.
  file_io::reserve_on_huge_pages(image.bytes, out_row * image.height);
  RowUnfilter rows(png, image.width, image.channels, image.bytes.data(), out_row);
  PagesAhead ahead(image.bytes.data(), image.bytes.capacity(), std::min<std::size_t>(window_rows, image.height) * out_row);
  Inflater inflater(pieces, read_past);
  // An unknown filter is told only once the data is known sound: a damaged stream is the failure
  // that a reader of the whole stream meets first.
  bool known_filters = true;
  for (std::uint32_t first = 0; first < image.height;) {
    const std::uint32_t end = first + static_cast<std::uint32_t>(std::min<std::size_t>(window_rows, image.height - first));
    if (!inflater.fill(std::span<std::uint8_t>(window.data(), std::size_t{end - first} * (raw_row + 1)))) return false;
    ahead.reach(image.bytes.data() + std::size_t{end} * out_row);
    image.bytes.resize(std::size_t{end} * out_row);
    known_filters = known_filters && rows.run(window.data(), first, end, true);
    first = end;
  }
  if (!inflater.finish()) return false;
  if (!known_filters) return std::unexpected(failure(FailureKind::decoding, "unknown filter type"));
  return true;
}

// The image of the image data `pieces` at width × height in the output type.
std::expected<PixelBuffer, DecoderError> decode_image(const Png& png,
                                                      const std::vector<std::span<const std::uint8_t>>& pieces,
                                                      std::uint32_t width, std::uint32_t height, bool direct,
                                                      const ReadPast& read_past = {},
                                                      const Restore& restore = {}) {
  const std::uint8_t channels = output_channels(png, direct);
  const Sample sample = output_sample(png);
  const std::size_t bpp = std::max<std::size_t>(1, std::size_t{stored_channels(png.colour)} * png.depth / 8);
  PixelBuffer image{width, height, channels, sample, {}};
  const std::size_t out_row = image.row_size();
  const std::uint64_t out_total = std::uint64_t{out_row} * height;
  if (png.interlace == 0) {
    const std::size_t raw_row = raw_row_size(png, width);
    const std::uint64_t raw_total = std::uint64_t{raw_row + 1} * height;
    const std::uint64_t total = std::max(raw_total, out_total);
    if (auto refusal = allocation_refusal(total)) return std::unexpected(*refusal);
    auto streamed = decode_streamed(png, pieces, image, read_past);
    if (!streamed) return std::unexpected(streamed.error());
    if (*streamed) return image;
    // Data that is not sound is read as one stream inflated into the tail of the output buffer.
    image.bytes = {};
    if (restore && !restore())
      return std::unexpected(failure(FailureKind::io, "the file changed while it was read"));
    file_io::reserve_on_huge_pages(image.bytes, total);
    image.bytes.resize(total);
    std::uint8_t* tail = image.bytes.data() + (total - raw_total);
    std::vector<std::uint8_t> copy;
    if (auto error = inflate(joined_copy(pieces, copy), png.cut, std::span<std::uint8_t>(tail, raw_total)))
      return std::unexpected(*error);
    RowUnfilter rows(png, width, channels, image.bytes.data(), out_row);
    if (!rows.run(tail, 0, height, false)) return std::unexpected(failure(FailureKind::decoding, "unknown filter type"));
    image.bytes.resize(out_total);
    return image;
  }
  std::uint64_t raw_total = 0;
  for (const Pass& pass : ADAM7) {
    const std::uint32_t pw = pass_extent(width, pass.x0, pass.dx), ph = pass_extent(height, pass.y0, pass.dy);
    if (pw != 0 && ph != 0) raw_total += std::uint64_t{raw_row_size(png, pw) + 1} * ph;
  }
  if (auto refusal = allocation_refusal(raw_total + out_total)) return std::unexpected(*refusal);
  // Interlaced rows come pass by pass, each over the whole image: the data is inflated whole.
  std::vector<std::uint8_t> raw(raw_total);
  std::vector<std::uint8_t> copy;
  if (auto error = inflate(joined_copy(pieces, copy), png.cut, raw)) return std::unexpected(*error);
  image.bytes.resize(out_total);
  const std::size_t pixel = image.pixel_size();
  std::size_t at = 0;
  for (const Pass& pass : ADAM7) {
    const std::uint32_t pw = pass_extent(width, pass.x0, pass.dx), ph = pass_extent(height, pass.y0, pass.dy);
    if (pw == 0 || ph == 0) continue;
    const std::size_t raw_row = raw_row_size(png, pw);
    std::vector<std::uint8_t> prev(raw_row, 0), row(raw_row), wide(std::size_t{pw} * pixel);
    for (std::uint32_t j = 0; j < ph; ++j) {
      const std::uint8_t filter = raw[at];
      std::memcpy(row.data(), &raw[at + 1], raw_row);
      at += raw_row + 1;
      if (!unfilter(filter, row.data(), row.data(), prev.data(), raw_row, bpp))
        return std::unexpected(failure(FailureKind::decoding, "unknown filter type"));
      widen(png, row.data(), wide.data(), pw, channels);
      const std::size_t y = pass.y0 + std::size_t{j} * pass.dy;
      for (std::uint32_t i = 0; i < pw; ++i)
        std::memcpy(&image.bytes[(y * width + pass.x0 + std::size_t{i} * pass.dx) * pixel], &wide[std::size_t{i} * pixel], pixel);
      row.swap(prev);
    }
  }
  return image;
}

Stored stored_of(const Png& png) {
  switch (png.colour) {
    case 0: return {Layout::grey, png.depth};
    case 2: return {Layout::rgb, static_cast<std::uint16_t>(png.depth * 3)};
    case 3: return {Layout::indexed, png.depth};
    case 4: return {Layout::grey_alpha, static_cast<std::uint16_t>(png.depth * 2)};
    default: return {Layout::rgba, static_cast<std::uint16_t>(png.depth * 4)};
  }
}

void blend_over(std::uint8_t* dst, const std::uint8_t* src) {
  const unsigned sa = src[3];
  if (sa == 255) {
    std::memcpy(dst, src, 4);
    return;
  }
  if (sa == 0) return;
  const unsigned da = dst[3];
  const unsigned out_a = sa * 255 + da * (255 - sa);  // scaled by 255
  if (out_a == 0) {
    std::memset(dst, 0, 4);
    return;
  }
  for (int c = 0; c < 3; ++c)
    dst[c] = static_cast<std::uint8_t>((src[c] * sa * 255 + dst[c] * da * (255 - sa) + out_a / 2) / out_a);
  dst[3] = static_cast<std::uint8_t>((out_a + 127) / 255);
}

}  // namespace

namespace {

// The file's image with its chunks read; `held`, when not null, the caller's HeldFile of `file`.
RasterResult read_png_image(std::span<const std::uint8_t> file, const HeldFile* held, const CancelCheck& cancel) {
  auto png = read_chunks(file);
  if (!png) return std::unexpected(png.error());
  if (auto refusal = header_refusal(png->width, png->height)) return std::unexpected(*refusal);
  const bool will_scale = !FULL_SIZE && comparison_size(png->width, png->height).has_value();
  // The chunks are read: of what lies before the image data, only what `png` copied is used again.
  // Told as it goes only where what was let go can be brought back for damaged data.
  const bool telling = held != nullptr && held->read_past && held->restore;
  ReadPast told;
  if (telling) told = [&](const std::uint8_t* at) { held->read_past(static_cast<std::size_t>(at - file.data())); };
  auto pixels = decode_image(*png, png->image_data, png->width, png->height, !will_scale, told,
                             telling ? held->restore : Restore{});
  if (held != nullptr && held->read_past) held->read_past(file.size());
  if (!pixels) return std::unexpected(pixels.error());
  if (cancel && cancel()) return std::unexpected(failure(FailureKind::canceled, {}));
  return Raster{std::move(*pixels), stored_of(*png), std::move(png->icc_profile), png->orientation};
}

}  // namespace

RasterResult read_png(std::span<const std::uint8_t> file, const CancelCheck& cancel) {
  return read_png_image(file, nullptr, cancel);
}

RasterResult read_png_held(const HeldFile& held, const CancelCheck& cancel) {
  return read_png_image(held.bytes, &held, cancel);
}

FrameResult read_png_frame(std::span<const std::uint8_t> file, std::uint32_t index, const CancelCheck& cancel) {
  auto png = read_chunks(file);
  if (!png) return std::unexpected(png.error());
  if (!png->animated || png->frames.empty()) return std::optional<Raster>{};
  if (auto refusal = validate_frame(png->width, png->height))
    return std::unexpected(DecoderError{FailureKind::limit, *refusal, false, *refusal});
  const std::uint32_t width = png->width, height = png->height;
  PixelBuffer canvas{width, height, 4, Sample::u8, {}};
  if (auto refusal = allocation_refusal(canvas.row_size() * std::uint64_t{height} * 2)) return std::unexpected(*refusal);
  canvas.bytes.assign(canvas.row_size() * height, 0);
  std::vector<std::uint8_t> saved;
  const FrameControl* previous = nullptr;
  std::uint32_t taken = 0;
  for (const FrameControl& frame : png->frames) {
    if (frame.width == 0 || frame.height == 0 || frame.x > width || frame.width > width - frame.x ||
        frame.y > height || frame.height > height - frame.y)
      return std::unexpected(failure(FailureKind::decoding, "a frame lies outside the canvas"));
    if (frame.data.empty()) break;
    if (previous != nullptr) {
      if (previous->dispose == 1) {
        for (std::uint32_t y = 0; y < previous->height; ++y)
          std::memset(&canvas.bytes[((std::size_t{previous->y} + y) * width + previous->x) * 4], 0, std::size_t{previous->width} * 4);
      } else if (previous->dispose == 2 && !saved.empty()) {
        canvas.bytes = saved;
      }
    }
    auto pixels = decode_image(*png, frame.data, frame.width, frame.height, true);
    if (!pixels) return std::unexpected(pixels.error());
    std::vector<std::string> ignored;
    const RgbaImage rgba = to_rgba(std::move(*pixels), ignored);
    const std::uint8_t dispose = taken == 0 && frame.dispose == 2 ? 1 : frame.dispose;
    if (dispose == 2) saved = canvas.bytes;
    for (std::uint32_t y = 0; y < frame.height; ++y) {
      std::uint8_t* dst = &canvas.bytes[((std::size_t{frame.y} + y) * width + frame.x) * 4];
      const std::uint8_t* src = &rgba.pixels[std::size_t{y} * frame.width * 4];
      if (frame.blend == 0) {
        std::memcpy(dst, src, std::size_t{frame.width} * 4);
      } else {
        for (std::uint32_t x = 0; x < frame.width; ++x) blend_over(dst + x * 4, src + x * 4);
      }
    }
    previous = &frame;
    ++taken;
    if (cancel && cancel()) return std::unexpected(failure(FailureKind::canceled, {}));
    if (taken == index + 1) break;
    if (dispose != frame.dispose) {
      // A first frame that asks to be restored is cleared instead.
      for (std::uint32_t y = 0; y < frame.height; ++y)
        std::memset(&canvas.bytes[((std::size_t{frame.y} + y) * width + frame.x) * 4], 0, std::size_t{frame.width} * 4);
      previous = nullptr;
    }
  }
  if (taken == 0) return std::optional<Raster>{};
  return std::optional<Raster>(Raster{std::move(canvas), stored_of(*png), std::nullopt, std::uint8_t{1}});
}

}  // namespace quorvel::comparison::image_decode
