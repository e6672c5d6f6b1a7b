/*
 * Turns a picture of a page into plain text. page_drawing picks the pixel size to draw at;
 * recognize runs an accurate pass and, where that finds little, a fast one and perhaps accurate
 * passes over two overlapping halves; page_text joins the lines it chose. Line positions are
 * fractions of the image height measured from the top, and page_text takes the lines in the order
 * given, without sorting them.
 */
#include "formats/ocr/recognition.hpp"

#include <algorithm>
#include <cmath>

#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::ocr {

namespace {

using quorvel::platform::RecognitionImage;

// The accurate pass is enough from this many characters on.
constexpr std::size_t ENOUGH_CHARACTERS = 500;
// A fast pass that finds no more than this, where the accurate one found nothing, is taken.
constexpr std::size_t FEW_CHARACTERS = 100;
// The longer side of a drawn page, in pixels, and the most pixels a point.
constexpr double LONGEST_SIDE = 4200.0;
constexpr double MOST_SCALE = 3.0;

// next_code_point moves at forward, which ends the loop. An é in one code point counts once,
// though it takes two bytes.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    encodings::next_code_point(text, at);
    ++count;
  }
  return count;
}

// A NaN passes through, since max returns its first argument when the comparison is false;
// page_text's sort allows for it.
double height_of(const Line& line) { return std::max(line.bottom - line.top, 0.0); }

bool same_row(const Line& current, const Line& previous) {
  if (!(current.left > previous.left)) return false;
  // Lines at 0.10 to 0.14 and 0.12 to 0.15 share 0.02, more than half the smaller height of 0.03,
  // so they are one row.
  const double smaller = std::min(current.bottom - current.top, previous.bottom - previous.top);
  if (!(smaller > 0)) return false;
  const double overlap = std::min(current.bottom, previous.bottom) - std::max(current.top, previous.top);
  return overlap > smaller / 2;
}

std::vector<Line> split_pass_lines(std::vector<Line> lines, double scale, double shift, double height, double half,
                                   bool top_piece) {
  std::vector<Line> kept;
  for (Line& line : lines) {
    line.top = line.top * scale + shift;
    line.bottom = line.bottom * scale + shift;
    // Both pieces may have seen a line near the cut. Its middle in page pixels gives it to one of
    // them, so it is not doubled.
    const double middle = (line.top + line.bottom) / 2 * height;
    if (top_piece ? middle < half : middle >= half) kept.push_back(std::move(line));
  }
  return kept;
}

}  // namespace

std::size_t character_count(const std::vector<Line>& lines) {
  std::size_t count = 0;
  for (const Line& line : lines) count += scalar_count(encodings::trim_unicode_white_space(line.text));
  return count;
}

std::string page_text(const std::vector<Line>& lines) {
  std::vector<const Line*> kept;
  for (const Line& line : lines)
    if (!encodings::trim_unicode_white_space(line.text).empty()) kept.push_back(&line);
  if (kept.empty()) return {};
  std::vector<double> heights;
  heights.reserve(kept.size());
  for (const Line* line : kept) heights.push_back(height_of(*line));
  // A total order of doubles: -0 before +0, NaN last.
  std::sort(heights.begin(), heights.end(), [](double a, double b) {
    // Plain < is no strict weak ordering once a NaN is present, and std::sort needs one.
    if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
    if (a == b) return std::signbit(a) && !std::signbit(b);
    return a < b;
  });
  // For an even count this is the upper middle: of 4 heights, the third.
  const double median = heights[heights.size() / 2];
  std::string text(encodings::trim_unicode_white_space(kept[0]->text));
  for (std::size_t i = 1; i < kept.size(); ++i) {
    const Line& current = *kept[i];
    const Line& previous = *kept[i - 1];
    if (same_row(current, previous)) {
      text += ' ';
    } else {
      text += '\n';
      // A blank line marks a jump back up, as to a new column, or a wide gap. With median 0.02 and
      // a previous bottom of 0.12, a top of 0.14 leaves 0.02, over 0.016, and gets one; a top of
      // 0.13 does not.
      if (median > 0 && (current.top < previous.top - median || current.top - previous.bottom > 0.8 * median))
        text += '\n';
    }
    text += encodings::trim_unicode_white_space(current.text);
  }
  text += '\n';
  return text;
}

std::optional<RecognitionImage> cropped(const RecognitionImage& image, std::uint32_t x, std::uint32_t y,
                                        std::uint32_t width, std::uint32_t height) {
  // x and y are checked first, so the subtractions cannot wrap below zero; a test on x + width
  // could overflow.
  if (width == 0 || height == 0 || x > image.width || y > image.height || width > image.width - x ||
      height > image.height - y)
    return std::nullopt;
  const std::size_t stride = std::size_t{image.width} * image.channels;
  if (image.pixels.size() < stride * image.height) return std::nullopt;
  RecognitionImage out{width, height, image.channels, {}};
  const std::size_t row = std::size_t{width} * image.channels;
  out.pixels.reserve(row * height);
  for (std::uint32_t r = 0; r < height; ++r) {
    const auto begin = image.pixels.begin() + static_cast<std::ptrdiff_t>((y + r) * stride + std::size_t{x} * image.channels);
    out.pixels.insert(out.pixels.end(), begin, begin + static_cast<std::ptrdiff_t>(row));
  }
  return out;
}

std::optional<PageDrawing> page_drawing(const quorvel::platform::PageBox& box) {
  if (!std::isfinite(box.width) || !std::isfinite(box.height) || box.width < 1.0 || box.height < 1.0)
    return std::nullopt;
  // Folds 270 and -90 to 90, and 180 to 0, so a quarter turn either way swaps the sides.
  const int angle = ((box.rotation % 180) + 180) % 180;
  const bool turned = angle == 90;
  PageDrawing drawing;
  drawing.box_width = turned ? box.height : box.width;
  drawing.box_height = turned ? box.width : box.height;
  // A 595 by 842 page would allow 4.99, so 3 holds and it is drawn at 1785 by 2526; a page 2100
  // long gets 2.
  drawing.scale = std::min(LONGEST_SIDE / std::max(box.width, box.height), MOST_SCALE);
  drawing.width = static_cast<std::uint32_t>(std::round(drawing.box_width * drawing.scale));
  drawing.height = static_cast<std::uint32_t>(std::round(drawing.box_height * drawing.scale));
  return drawing;
}

namespace platform {

std::optional<std::vector<Line>> recognize_at(quorvel::platform::Recognizer& recognizer,
                                              const RecognitionImage& image, int level) {
  auto observations = recognizer.recognize(image, level);
  if (!observations) return std::nullopt;
  std::vector<Line> lines;
  lines.reserve(observations->size());
  // Observations measure y upwards from the bottom: y 0.7 with height 0.1 becomes top 0.2 and
  // bottom 0.3.
  for (auto& seen : *observations)
    lines.push_back(Line{std::move(seen.text), seen.x, 1 - (seen.y + seen.height), 1 - seen.y});
  return lines;
}

std::optional<std::vector<Line>> recognize(quorvel::platform::Recognizer& recognizer, const RecognitionImage& image) {
  auto accurate = recognize_at(recognizer, image, quorvel::platform::ACCURATE);
  if (!accurate) return std::nullopt;
  const std::size_t accurate_count = character_count(*accurate);
  if (accurate_count >= ENOUGH_CHARACTERS) return accurate;
  auto fast = recognize_at(recognizer, image, quorvel::platform::FAST);
  if (!fast) return std::nullopt;
  const std::size_t fast_count = character_count(*fast);
  // With no accurate lines, a short fast result is taken. Otherwise the fast pass must find
  // clearly more to cast doubt: against 150 accurate characters, 400 keeps the accurate lines and
  // 401 leads to the split.
  if (accurate->empty()) {
    if (fast_count <= FEW_CHARACTERS) return fast;
  } else if (fast_count <= 2 * accurate_count + FEW_CHARACTERS) {
    return accurate;
  }

  // At height 1000 the pieces cover 0 to 540 and 460 to 1000, so a line between 460 and 540 is
  // whole in both.
  const double height = image.height;
  const double half = std::round(height * 0.5);
  const double overlap = std::round(height * 0.04);
  const auto top_height = static_cast<std::uint32_t>(half + overlap);
  const auto bottom_y = static_cast<std::uint32_t>(half - overlap);
  auto top_piece = cropped(image, 0, 0, image.width, top_height);
  auto bottom_piece = cropped(image, 0, bottom_y, image.width, image.height - bottom_y);
  if (!top_piece || !bottom_piece) return std::nullopt;
  auto top = recognize_at(recognizer, *top_piece, quorvel::platform::ACCURATE);
  if (!top) return std::nullopt;
  auto bottom = recognize_at(recognizer, *bottom_piece, quorvel::platform::ACCURATE);
  if (!bottom) return std::nullopt;
  // Scale and shift bring a piece's fractions back to the full page: at height 1000 the lower
  // piece uses 0.54 and 0.46. Its lines are added after the upper ones to keep the page's order.
  std::vector<Line> split = split_pass_lines(std::move(*top), (half + overlap) / height, 0, height, half, true);
  std::vector<Line> lower = split_pass_lines(std::move(*bottom), (height - (half - overlap)) / height,
                                             (half - overlap) / height, height, half, false);
  split.insert(split.end(), std::make_move_iterator(lower.begin()), std::make_move_iterator(lower.end()));
  if (character_count(*fast) > 2 * character_count(split) && !fast->empty()) return fast;
  return split;
}

}  // namespace platform

}  // namespace quorvel::comparison::ocr
