#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The record every image decoding path hands the pixel comparison, and how a decoding fails.
// These live in `quorvel::comparison::image_decode`, the namespace of the decoder that fills them,
// although the records have a module of their own below it.

namespace quorvel::comparison::image_decode {

// 8-bit RGBA, straight alpha, rows top to bottom without gaps, values taken as sRGB.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// How the file stores the image.
struct DecodedFacts {
  std::optional<std::string> color_type;
  std::optional<std::vector<std::uint8_t>> icc_profile;
  std::optional<std::string> profile_name;
  std::string decoder;
  std::optional<std::uint8_t> bit_depth;
  std::optional<std::uint8_t> orientation;
};

struct DecodedImage {
  RgbaImage image;
  std::vector<std::string> notes;
  DecodedFacts facts;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> scaled_from;
};

// A decoding that did not give an image: a lower-case reason without a final stop, which the
// caller places into its own sentence, or a cancellation, which carries no text.
struct DecodeFailure {
  bool canceled = false;
  std::string reason;

  static DecodeFailure cancellation() { return {true, {}}; }
  static DecodeFailure because(std::string reason) { return {false, std::move(reason)}; }
};

// The label of the built-in raster and Photoshop decoders; the platform's is "ImageIO".
inline constexpr const char* BUILT_IN_DECODER = "built-in";
inline constexpr const char* IMAGE_IO_DECODER = "ImageIO";

// While true on a thread, no decoding path on that thread scales the image down.
extern thread_local bool FULL_SIZE;

}  // namespace quorvel::comparison::image_decode
