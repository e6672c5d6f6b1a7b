/*
 * Decodes an image file through ImageIO into RGBA pixels plus facts about the source. The reported
 * size is checked first, so a refused image costs no pixel decoding; the decoded buffer is then
 * checked by its own dimensions before being oriented. Each failure returns at once, so no partly
 * filled result gets out.
 */
#include "formats/image/decode.hpp"
#include "formats/image/decoded/limits.hpp"
#include "formats/image/decoded/pixels.hpp"
#include "base/platform/image_io/image_source.hpp"

namespace quorvel::comparison::image_decode {

namespace {

// 2^32, the first value a std::uint32_t cannot hold; sizes below it survive the casts in
// platform_decode unchanged.
constexpr std::int64_t SIZE_BOUND = 4'294'967'296;

DecodeResult failed(const char* sentence) { return std::unexpected(DecodeFailure::because(sentence)); }

}  // namespace

DecodeResult platform_decode(const std::filesystem::path& path, const std::function<bool()>& cancel) {
  auto source = platform::image_io::ImageSource::open(path);
  if (!source) return failed("ImageIO could not open the image");
  if (source->count() == 0) return failed("ImageIO found no image in the file");
  const auto properties = source->properties();
  if (!properties) return failed("ImageIO could not read the image's properties");
  const auto width = properties->pixel_width, height = properties->pixel_height;
  // Zero passes here and goes on to validate_source.
  if (!width || !height || *width < 0 || *height < 0 || *width >= SIZE_BOUND || *height >= SIZE_BOUND)
    return failed("ImageIO did not report the image's size");
  if (auto refusal = validate_source(static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)))
    return std::unexpected(DecodeFailure::because(*refusal));
  // Missing or outside 1 to 8, such as 0 or 9, counts as 1, upright.
  const std::uint8_t orientation =
      properties->orientation && *properties->orientation >= 1 && *properties->orientation <= 8
          ? static_cast<std::uint8_t>(*properties->orientation)
          : std::uint8_t{1};
  DecodedImage decoded;
  decoded.facts.decoder = IMAGE_IO_DECODER;
  decoded.facts.color_type = properties->color_model;
  decoded.facts.profile_name = properties->profile_name;
  // A depth of 256 would wrap to 0 in the cast, so out-of-range depths leave the field at its
  // default.
  if (properties->depth && *properties->depth >= 0 && *properties->depth < 256)
    decoded.facts.bit_depth = static_cast<std::uint8_t>(*properties->depth);
  decoded.facts.orientation = orientation;
  // An empty `cancel` is skipped; a request made during the decode is noticed only after it.
  if (cancel && cancel()) return std::unexpected(DecodeFailure::cancellation());
  auto pixels = source->decode();
  if (!pixels) return failed("ImageIO could not decode the image");
  if (auto refusal = validate_source(pixels->width, pixels->height)) return std::unexpected(DecodeFailure::because(*refusal));
  if (cancel && cancel()) return std::unexpected(DecodeFailure::cancellation());
  // Widened to std::size_t first: in 32 bits, 65536 × 65536 would wrap to 0 and let a short buffer
  // through.
  if (pixels->rgba.size() < std::size_t{pixels->width} * pixels->height * 4) return failed("ImageIO returned too few pixels");
  decoded.image = oriented(RgbaImage{pixels->width, pixels->height, std::move(pixels->rgba)}, orientation);
  return decoded;
}

}  // namespace quorvel::comparison::image_decode
