/*
 * Checks the ignore regions and image offset of a pixel comparison, and reads both from text. The
 * two parsers split their text at commas, read the pieces as whole numbers and return either the
 * value or a finished message that starts with the caller's name for it. A parsed offset also
 * passes through validate_image_options, so text and ready-made values meet the same limit. The
 * number of regions is checked only there, since parse_ignore_region sees one region at a time.
 */
#include "engines/binary/image_options.hpp"

#include <vector>

#include <fmt/format.h>

#include "base/encodings/text_scan.hpp"
#include "base/errors/lossy_text.hpp"

namespace quorvel::comparison::binary {

namespace {

// The tests compare these texts word for word with the placeholders filled in, so a new wording
// has to change there too.
constexpr const char* TOO_MANY_REGIONS = "An image comparison takes at most {} ignore regions";
constexpr const char* EMPTY_REGION = "The ignore region at {},{} must be at least 1 pixel wide and high";
constexpr const char* OFFSET_TOO_LARGE = "The image offset is limited to {} pixels in each direction";
constexpr const char* NOT_AN_OFFSET = "{} must be DX,DY in whole pixels, such as 3,-2 (received {})";
constexpr const char* NAMED_PROBLEM = "{}: {}";
constexpr const char* NOT_A_REGION =
    "{} must be X,Y,WIDTH,HEIGHT in whole pixels of the left image, such as 10,20,200,40 (received {})";
constexpr const char* EMPTY_REGION_VALUE = "{} {} must be at least 1 pixel wide and high";

// The pieces between commas, each trimmed of white space.
std::vector<std::string_view> trimmed_pieces(std::string_view text) {
  // The pieces are views into `text` and last only as long as its bytes. There is always at least
  // one: "" gives a single empty piece, and "3," gives "3" and an empty one.
  std::vector<std::string_view> pieces;
  while (true) {
    const auto comma = text.find(',');
    pieces.push_back(encodings::trim(text.substr(0, comma)));
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

// Compares with both ends instead of taking the absolute value, which for -2147483648 would not
// fit 32 bits.
bool beyond_offset_limit(std::int32_t shift) { return std::int64_t{shift} < -MAXIMUM_IMAGE_OFFSET || std::int64_t{shift} > MAXIMUM_IMAGE_OFFSET; }

}  // namespace

std::optional<std::string> validate_image_options(std::span<const domain::ImageIgnoreRegion> regions,
                                                  std::int32_t offset_x, std::int32_t offset_y) {
  if (regions.size() > MAXIMUM_IGNORE_REGIONS) return fmt::format(TOO_MANY_REGIONS, MAXIMUM_IGNORE_REGIONS);
  for (const auto& region : regions) {
    if (region.width == 0 || region.height == 0) return fmt::format(EMPTY_REGION, region.x, region.y);
  }
  if (beyond_offset_limit(offset_x) || beyond_offset_limit(offset_y)) {
    return fmt::format(OFFSET_TOO_LARGE, MAXIMUM_IMAGE_OFFSET);
  }
  return std::nullopt;
}

std::expected<ImageOffset, std::string> parse_image_offset(std::string_view name, std::string_view text) {
  const auto pieces = trimmed_pieces(text);
  std::optional<std::int32_t> dx;
  std::optional<std::int32_t> dy;
  if (pieces.size() == 2) {
    dx = encodings::read_whole_number<std::int32_t>(pieces[0]);
    dy = encodings::read_whole_number<std::int32_t>(pieces[1]);
  }
  if (!dx || !dy) return std::unexpected(fmt::format(NOT_AN_OFFSET, name, errors::quoted_form(text)));
  // No regions are passed, so only the offset limit can fail here: "16385,0" reads as two numbers
  // and is refused at this step.
  if (auto problem = validate_image_options({}, *dx, *dy)) {
    return std::unexpected(fmt::format(NAMED_PROBLEM, name, *problem));
  }
  return ImageOffset{*dx, *dy};
}

std::expected<domain::ImageIgnoreRegion, std::string> parse_ignore_region(std::string_view name,
                                                                          std::string_view text) {
  const auto pieces = trimmed_pieces(text);
  if (pieces.size() == 4) {
    const auto x = encodings::read_whole_number<std::int32_t>(pieces[0]);
    const auto y = encodings::read_whole_number<std::int32_t>(pieces[1]);
    const auto width = encodings::read_whole_number<std::uint32_t>(pieces[2]);
    const auto height = encodings::read_whole_number<std::uint32_t>(pieces[3]);
    if (x && y && width && height) {
      // validate_image_options refuses empty regions too, but only here can the message still
      // quote the text as given.
      if (*width == 0 || *height == 0) return std::unexpected(fmt::format(EMPTY_REGION_VALUE, name, errors::quoted_form(text)));
      return domain::ImageIgnoreRegion{*x, *y, *width, *height};
    }
  }
  return std::unexpected(fmt::format(NOT_A_REGION, name, errors::quoted_form(text)));
}

}  // namespace quorvel::comparison::binary
