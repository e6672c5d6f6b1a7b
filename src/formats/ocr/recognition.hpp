#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/platform/text_recognition/recognizer.hpp"

namespace quorvel::comparison::ocr {

// One recognized line: its text and box as fractions of the image, measured from its top left.
struct Line {
  std::string text;
  double left = 0;
  double top = 0;
  double bottom = 0;
  friend bool operator==(const Line&, const Line&) = default;
};

// Unicode scalar values of the lines' texts, each trimmed of white space.
std::size_t character_count(const std::vector<Line>& lines);

// The lines of one image or page as text: lines on one row joined by a space, a blank line before
// a new column or a wide gap, a line break at the end; empty when no line holds text.
std::string page_text(const std::vector<Line>& lines);

// The rectangle of the image, none when it is empty or reaches outside.
std::optional<quorvel::platform::RecognitionImage> cropped(const quorvel::platform::RecognitionImage& image,
                                                           std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                                           std::uint32_t height);

// How a PDF page is drawn for recognition: pixels a point, size in pixels, and the upright box in
// points; none for a box without a finite size of at least one point.
struct PageDrawing {
  double scale = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double box_width = 0;
  double box_height = 0;
};
std::optional<PageDrawing> page_drawing(const quorvel::platform::PageBox& box);

namespace platform {

// One request at a level (quorvel::platform::ACCURATE or FAST); none when it fails.
std::optional<std::vector<Line>> recognize_at(quorvel::platform::Recognizer& recognizer,
                                              const quorvel::platform::RecognitionImage& image, int level);

// Up to three passes (accurate, fast, then the two halves at the accurate level), the one that
// found most kept; none when a pass that was needed failed.
std::optional<std::vector<Line>> recognize(quorvel::platform::Recognizer& recognizer,
                                           const quorvel::platform::RecognitionImage& image);

}  // namespace platform

}  // namespace quorvel::comparison::ocr
