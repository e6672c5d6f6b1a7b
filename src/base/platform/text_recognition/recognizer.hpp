#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Text recognition and PDF page drawing as the platform offers them. Linux offers neither: no
// recognizer is found and no document opens, so callers recognise nothing and store nothing.
namespace quorvel::platform {

// An image handed to recognition: 8-bit samples, `channels` to a pixel (1 grey, 4 RGBA), rows top
// to bottom without gaps.
struct RecognitionImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 1;
  std::vector<std::uint8_t> pixels;
};

// One line the recognizer found: its best candidate's text (UTF-8) and its box, normalized to the
// image, origin at the lower left.
struct Observation {
  std::string text;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Recognition levels.
inline constexpr int ACCURATE = 0;
inline constexpr int FAST = 1;

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  // One request at `level`, language correction and automatic language detection on; the lines in
  // the order found, or none when the request fails.
  virtual std::optional<std::vector<Observation>> recognize(const RecognitionImage& image, int level) = 0;
};

// The system's recognizer, which lives for the process; none where the system has none.
Recognizer* find_recognizer();

// The crop box of a PDF page in points and its rotation in degrees.
struct PageBox {
  double width = 0;
  double height = 0;
  int rotation = 0;
};

// An open PDF document whose pages are drawn in 8-bit grey on white.
class PdfDocument {
 public:
  virtual ~PdfDocument() = default;
  // False when a password is needed.
  virtual bool unlocked() const = 0;
  virtual std::size_t page_count() const = 0;
  // Page `index` (from 0), or none.
  virtual std::optional<PageBox> page_box(std::size_t index) const = 0;
  // The page drawn into `width` × `height` pixels at `scale` pixels a point, turned upright and
  // fitted into a box of `box_width` × `box_height` points; none when it cannot be drawn.
  virtual std::optional<RecognitionImage> draw(std::size_t index, std::uint32_t width, std::uint32_t height,
                                               double scale, double box_width, double box_height) const = 0;
};

// The PDF document at the path, or none when the system cannot open it (always so here).
std::unique_ptr<PdfDocument> open_pdf(const std::filesystem::path& path);

}  // namespace quorvel::platform
