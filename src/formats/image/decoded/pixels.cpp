/*
 * Resizes, converts and turns decoded pixels until they are 8-bit RGBA of a size fit for
 * comparison. Resizing runs along one axis and then the other, with a table of weights for each,
 * and treats every channel alike; fit_for_comparison therefore premultiplies translucent images
 * before it and undoes that after it. Resizing and turning spread output rows over TBB tasks,
 * which only read the source and write rows of their own, so they need no locks. Buffers passed in
 * must hold the bytes that their width, height, channels and sample type call for.
 */
#include "formats/image/decoded/pixels.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "formats/image/decoded/limits.hpp"

namespace quorvel::comparison::image_decode {

namespace {

// The taps of one output position along one axis.
struct Taps {
  // Output position o reads count[o] inputs from start[o] on, with the weights that begin at
  // weights[offset[o]]. The weights of one position add up to 1, apart from float rounding.
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> count;
  std::vector<std::uint32_t> offset;
  std::vector<float> weights;
};

// Builds a triangle filter for one axis. When shrinking, the triangle widens with the ratio so
// that no input is skipped; when enlarging, it reaches one sample to each side, which is linear
// interpolation. From 4 inputs to 2, output 0 has its centre at 1.0 and raw weights 0.75, 0.75 and
// 0.25, which are divided by their sum of 1.75 to give about 0.43, 0.43 and 0.14. Neither size may
// be 0.
Taps taps_for(std::uint32_t input, std::uint32_t output) {
  Taps taps;
  taps.start.resize(output);
  taps.count.resize(output);
  taps.offset.resize(output);
  const double ratio = static_cast<double>(input) / output;
  const double filter_scale = std::max(ratio, 1.0);
  const double support = filter_scale;
  for (std::uint32_t o = 0; o < output; ++o) {
    const double center = (o + 0.5) * ratio;
    // Inputs beyond the edges are left out, not repeated. Dividing by the sum below makes up for
    // the missing weight, so a flat image keeps its value up to its borders.
    const auto first = static_cast<std::int64_t>(std::max(0.0, std::floor(center - support)));
    const auto last = static_cast<std::int64_t>(std::min<double>(input, std::ceil(center + support)));
    const std::size_t at = taps.weights.size();
    double sum = 0;
    for (std::int64_t i = first; i < last; ++i) {
      const double t = std::abs((static_cast<double>(i) + 0.5 - center) / filter_scale);
      const double w = t < 1.0 ? 1.0 - t : 0.0;
      taps.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    std::uint32_t n = static_cast<std::uint32_t>(taps.weights.size() - at);
    std::uint32_t begin = static_cast<std::uint32_t>(first);
    if (sum <= 0) {
      // Nothing under the filter (a degenerate ratio): the nearest input sample.
      taps.weights.resize(at);
      taps.weights.push_back(1.0F);
      begin = static_cast<std::uint32_t>(std::min<double>(input - 1, std::floor(center)));
      n = 1;
    } else {
      for (std::size_t k = at; k < taps.weights.size(); ++k) taps.weights[k] = static_cast<float>(taps.weights[k] / sum);
    }
    taps.start[o] = begin;
    taps.count[o] = n;
    taps.offset[o] = static_cast<std::uint32_t>(at);
  }
  return taps;
}

template <typename T>
float load(const std::uint8_t* at) {
  // The byte pointer need not be aligned for T, so the value is copied out and not read through a
  // cast pointer.
  T value;
  std::memcpy(&value, at, sizeof value);
  return static_cast<float>(value);
}

template <typename T>
void store(std::uint8_t* at, float value) {
  if constexpr (std::is_same_v<T, float>) {
    std::memcpy(at, &value, sizeof value);
  } else {
    constexpr float top = static_cast<float>(std::numeric_limits<T>::max());
    // Adding 0.5 before the cast drops the fraction rounds to nearest: 77.6 gives 78. The clamp
    // has to come before the cast, because casting an out-of-range float to an integer is
    // undefined. Float samples, above, are stored without a limit.
    const float clamped = std::clamp(value + 0.5F, 0.0F, top);
    const T stored = static_cast<T>(clamped);
    std::memcpy(at, &stored, sizeof stored);
  }
}

// Output rows are made in blocks: each block resamples the input rows it needs across first
// (into floats), then down, so the intermediate stays small whatever the image's size.
template <typename T, std::size_t CHANNELS>
void resample_with(const PixelBuffer& source, PixelBuffer& target) {
  const Taps across = taps_for(source.width, target.width);
  const Taps down = taps_for(source.height, target.height);
  constexpr std::size_t channels = CHANNELS;
  const std::size_t out_row_floats = std::size_t{target.width} * channels;
  // When 9000 rows shrink to 3434, the first block holds 86 input rows and not all 9000. Rows that
  // two blocks both need are resampled in each, which keeps the blocks independent.
  constexpr std::uint32_t BLOCK_ROWS = 32;
  const std::uint32_t blocks = (target.height + BLOCK_ROWS - 1) / BLOCK_ROWS;
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, blocks), [&](const tbb::blocked_range<std::uint32_t>& range) {
    std::vector<float> rows;
    for (std::uint32_t block = range.begin(); block != range.end(); ++block) {
      const std::uint32_t first_out = block * BLOCK_ROWS;
      const std::uint32_t end_out = std::min(target.height, first_out + BLOCK_ROWS);
      std::uint32_t first_in = down.start[first_out];
      std::uint32_t end_in = 0;
      for (std::uint32_t y = first_out; y < end_out; ++y) {
        first_in = std::min(first_in, down.start[y]);
        end_in = std::max(end_in, down.start[y] + down.count[y]);
      }
      rows.assign(std::size_t{end_in - first_in} * out_row_floats, 0.0F);
      for (std::uint32_t y = first_in; y < end_in; ++y) {
        const std::uint8_t* in_row = source.bytes.data() + std::size_t{y} * source.row_size();
        float* out = rows.data() + std::size_t{y - first_in} * out_row_floats;
        for (std::uint32_t x = 0; x < target.width; ++x) {
          const float* w = across.weights.data() + across.offset[x];
          const std::uint8_t* px = in_row + std::size_t{across.start[x]} * channels * sizeof(T);
          float sums[CHANNELS] = {};
          for (std::uint32_t k = 0; k < across.count[x]; ++k) {
            for (std::size_t c = 0; c < channels; ++c) sums[c] += w[k] * load<T>(px + (k * channels + c) * sizeof(T));
          }
          for (std::size_t c = 0; c < channels; ++c) out[std::size_t{x} * channels + c] = sums[c];
        }
      }
      for (std::uint32_t y = first_out; y < end_out; ++y) {
        const float* w = down.weights.data() + down.offset[y];
        std::uint8_t* out_row = target.bytes.data() + std::size_t{y} * target.row_size();
        for (std::size_t i = 0; i < out_row_floats; ++i) {
          float sum = 0;
          // Element i of the first row this output needs; a step of out_row_floats reaches the
          // same element one row down. These values are still unrounded, so integer samples are
          // rounded just once, in store.
          const float* column = rows.data() + std::size_t{down.start[y] - first_in} * out_row_floats + i;
          for (std::uint32_t k = 0; k < down.count[y]; ++k) sum += w[k] * column[k * out_row_floats];
          store<T>(out_row + i * sizeof(T), sum);
        }
      }
    }
  });
}

// The channel count fixed at compile time, so that a pixel's sums stay in registers.
template <typename T>
void resample(const PixelBuffer& source, PixelBuffer& target) {
  switch (source.channels) {
    case 1: resample_with<T, 1>(source, target); break;
    case 2: resample_with<T, 2>(source, target); break;
    case 3: resample_with<T, 3>(source, target); break;
    default: resample_with<T, 4>(source, target); break;
  }
}

// Rounds to nearest: 0x8000 gives (32768 * 255 + 32767) / 65535 = 128. The largest sum,
// 16,744,192, fits in 32 bits.
std::uint8_t from_u16(std::uint16_t value) { return static_cast<std::uint8_t>((value * 255U + 32767U) / 65535U); }

std::uint8_t from_linear(float value) {
  // This has to precede the clamp, which would let a NaN through and turn positive infinity into
  // white; both become 0 here.
  if (!std::isfinite(value)) value = 0;
  value = std::clamp(value, 0.0F, 1.0F);
  const double v = value;
  // The sRGB transfer curve, with its straight part near black. Linear 0.5 gives about 0.735,
  // stored as 188.
  const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0));
}

// Alpha is a plain share and gets no transfer curve: 0.5 is stored as 128, not 188.
std::uint8_t from_alpha(float value) {
  if (!std::isfinite(value)) value = 0;
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0F, 1.0F) * 255.0F));
}

// Source position of output pixel (x, y) for an orientation, on a source of width w, height h.
void source_of(std::uint8_t orientation, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
               std::uint32_t& sx, std::uint32_t& sy) {
  switch (orientation) {
    case 2: sx = w - 1 - x; sy = y; break;
    case 3: sx = w - 1 - x; sy = h - 1 - y; break;
    case 4: sx = x; sy = h - 1 - y; break;
    case 5: sx = y; sy = x; break;
    // On a 3 by 2 source, output (0, 0) reads source (0, 1), the bottom left pixel: a quarter turn
    // clockwise.
    case 6: sx = y; sy = h - 1 - x; break;
    case 7: sx = w - 1 - y; sy = h - 1 - x; break;
    case 8: sx = w - 1 - y; sy = x; break;
    default: sx = x; sy = y; break;
  }
}

std::vector<std::uint8_t> turned(const std::vector<std::uint8_t>& bytes, std::uint32_t w, std::uint32_t h,
                                 std::size_t pixel, std::uint8_t orientation, std::uint32_t& out_w,
                                 std::uint32_t& out_h) {
  // Orientations 5 to 8 exchange rows and columns. Walking over the output and looking up the
  // source writes each output pixel once, so rows can be filled in parallel.
  const bool swap = orientation >= 5;
  out_w = swap ? h : w;
  out_h = swap ? w : h;
  std::vector<std::uint8_t> out(bytes.size());
  const std::uint32_t ow = out_w;
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, out_h), [&](const tbb::blocked_range<std::uint32_t>& range) {
    for (std::uint32_t y = range.begin(); y != range.end(); ++y) {
      for (std::uint32_t x = 0; x < ow; ++x) {
        std::uint32_t sx = 0;
        std::uint32_t sy = 0;
        source_of(orientation, x, y, w, h, sx, sy);
        std::memcpy(out.data() + (std::size_t{y} * ow + x) * pixel, bytes.data() + (std::size_t{sy} * w + sx) * pixel,
                    pixel);
      }
    }
  });
  return out;
}

}  // namespace

// A requested side of 0 is raised to 1, and an empty source gives a zero-filled buffer. Colour
// mixes with that of transparent neighbours unless the caller has premultiplied.
PixelBuffer scaled(const PixelBuffer& source, std::uint32_t width, std::uint32_t height) {
  PixelBuffer target;
  target.width = std::max<std::uint32_t>(width, 1);
  target.height = std::max<std::uint32_t>(height, 1);
  target.channels = source.channels;
  target.sample = source.sample;
  target.bytes.resize(target.row_size() * target.height);
  if (source.width == 0 || source.height == 0) return target;
  switch (source.sample) {
    case Sample::u8: resample<std::uint8_t>(source, target); break;
    case Sample::u16: resample<std::uint16_t>(source, target); break;
    case Sample::f32: resample<float>(source, target); break;
  }
  return target;
}

RgbaImage to_rgba(PixelBuffer&& source, std::vector<std::string>& notes) {
  RgbaImage image{source.width, source.height, {}};
  if (source.channels == 4 && source.sample == Sample::u8) {
    image.pixels = std::move(source.bytes);
    return image;
  }
  const std::size_t count = std::size_t{source.width} * source.height;
  image.pixels.resize(count * 4);
  if (source.sample == Sample::u8 && (source.channels == 3 || source.channels == 1)) {
    const std::uint8_t* in = source.bytes.data();
    std::uint8_t* out = image.pixels.data();
    if (source.channels == 3) {
      for (std::size_t i = 0; i < count; ++i, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
      }
    } else {
      for (std::size_t i = 0; i < count; ++i, ++in, out += 4) {
        out[0] = out[1] = out[2] = *in;
        out[3] = 255;
      }
    }
    source.bytes = {};
    return image;
  }
  const std::size_t channels = source.channels;
  bool brighter_than_white = false;
  for (std::size_t i = 0; i < count; ++i) {
    // Alpha starts at 255 and stays there for images without an alpha channel.
    std::uint8_t v[4] = {0, 0, 0, 255};
    const std::uint8_t* px = source.bytes.data() + i * source.pixel_size();
    for (std::size_t c = 0; c < channels; ++c) {
      const bool alpha = (channels == 2 && c == 1) || (channels == 4 && c == 3);
      std::uint8_t out = 0;
      if (source.sample == Sample::u8) {
        out = px[c];
      } else if (source.sample == Sample::u16) {
        std::uint16_t s;
        std::memcpy(&s, px + 2 * c, 2);
        out = from_u16(s);
      } else {
        float f;
        std::memcpy(&f, px + 4 * c, 4);
        if (std::isfinite(f) && f > 1.0F) brighter_than_white = true;
        // Float colour is taken as linear light and encoded to sRGB, while integer samples are
        // taken as already encoded and only change depth.
        out = alpha ? from_alpha(f) : from_linear(f);
      }
      // With one or two channels, the second sample is alpha and goes to place 3; the grey in
      // place 0 is copied to green and blue after the loop.
      const std::size_t place = channels <= 2 ? (c == 0 ? 0 : 3) : c;
      v[place] = out;
    }
    if (channels <= 2) v[1] = v[2] = v[0];
    std::memcpy(image.pixels.data() + i * 4, v, 4);
  }
  if (brighter_than_white) notes.emplace_back(HIGH_DYNAMIC_RANGE_NOTE);
  source.bytes = {};
  return image;
}

void premultiply(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    // Rounds to nearest: 128 at alpha 128 gives (16384 + 127) / 255 = 64. At alpha 0 the colour is
    // lost for good.
    for (std::size_t c = 0; c < 3; ++c) rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * a + 127) / 255);
  }
}

void unpremultiply(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    // Handled apart because the formula below divides by alpha; a fully transparent pixel has no
    // colour to restore.
    if (a == 0) {
      rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
      continue;
    }
    // The cap matters when colour exceeds alpha: 200 at alpha 100 gives 510, which the cast to 8
    // bits would wrap to 254.
    for (std::size_t c = 0; c < 3; ++c)
      rgba[i + c] = static_cast<std::uint8_t>(std::min(255U, (rgba[i + c] * 255U + a / 2) / a));
  }
}

bool has_translucency(std::span<const std::uint8_t> rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return true;
  return false;
}

PixelBuffer oriented(PixelBuffer&& source, std::uint8_t orientation) {
  // 0, 1 and values above 8 leave the image as it is.
  if (orientation < 2 || orientation > 8) return std::move(source);
  PixelBuffer out;
  out.channels = source.channels;
  out.sample = source.sample;
  out.bytes = turned(source.bytes, source.width, source.height, source.pixel_size(), orientation, out.width, out.height);
  return out;
}

RgbaImage oriented(RgbaImage&& source, std::uint8_t orientation) {
  if (orientation < 2 || orientation > 8) return std::move(source);
  RgbaImage out;
  out.pixels = turned(source.pixels, source.width, source.height, 4, orientation, out.width, out.height);
  return out;
}

void fit_for_comparison(DecodedImage& decoded) {
  if (FULL_SIZE) return;
  RgbaImage& image = decoded.image;
  const auto size = comparison_size(image.width, image.height);
  if (!size) return;
  // Opaque images skip both alpha steps, which would change nothing at alpha 255.
  const bool translucent = has_translucency(image.pixels);
  if (translucent) premultiply(image.pixels);
  PixelBuffer buffer{image.width, image.height, 4, Sample::u8, std::move(image.pixels)};
  PixelBuffer small = scaled(buffer, size->first, size->second);
  if (translucent) unpremultiply(small.bytes);
  // Has to run before the next line overwrites the width and height. A size recorded earlier is
  // kept, so a second scaling does not replace it.
  if (!decoded.scaled_from) decoded.scaled_from = std::pair{image.width, image.height};
  image = RgbaImage{small.width, small.height, std::move(small.bytes)};
}

}  // namespace quorvel::comparison::image_decode
