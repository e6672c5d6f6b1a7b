/*
 * Holds the state that text extraction carries from step to step and declares the calls that use
 * it. process_stream_at_depth interprets a content stream, show_text turns a string into placed
 * glyphs under a GraphicsState, and PlainTextOutput appends them to the page text. The font caches
 * and running totals in Processor::State are shared by a stream and the forms it draws, so the
 * limits apply to their sum.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/pdf/pagelift/extraction.hpp"
#include "formats/pdf/pagelift/internal/colour.hpp"
#include "formats/pdf/pagelift/internal/fonts.hpp"
#include "formats/pdf/pagelift/internal/objects.hpp"
#include "formats/pdf/pagelift/transform.hpp"

namespace quorvel::pagelift {

using Status = std::expected<void, OutputError>;

struct Document::State {
  std::string description;
  QPDF qpdf;
  std::vector<QPDFObjectHandle> pages;
  bool pages_listed = false;
};

struct Processor::State {
  std::map<std::pair<int, int>, SharedFont> fonts_by_object;
  std::unordered_map<std::string, SharedFont> fonts_by_name;
  std::uint64_t stream_bytes = 0;
  std::uint64_t operation_count = 0;
  objects::Object empty_resources = QPDFObjectHandle::newDictionary();
};

// The text sink: decides from glyph positions where spaces and line breaks go.
class PlainTextOutput {
 public:
  explicit PlainTextOutput(std::string& text) : text_(text) {}
  // Turns the upward y of the page into a distance down from the top: with lly 0 and ury 792, a y
  // of 700 becomes 92.
  void start_page(double lly, double ury) { page_flip_ = {1, 0, 0, -1, 0, ury - lly}; }
  void start_string() { at_string_start_ = true; }
  Status output_character(const Transform& trm, double w0, double spacing, double font_size, std::string_view glyph);

 private:
  std::string& text_;
  Transform page_flip_;
  // Lies beyond any ordinary x, so the first string gets no leading space.
  double line_end_x_ = 100000.0;
  double line_y_ = 0.0;
  bool at_string_start_ = false;
};

struct GraphicsState {
  Transform ctm;
  colour::ColorSpace fill_color_space = colour::DeviceGray{};
  colour::ColorSpace stroke_color_space = colour::DeviceGray{};
  std::vector<double> fill_color;
  std::vector<double> stroke_color;
  std::optional<objects::Object> soft_mask;
  double line_width = 1.0;
  SharedFont font;
  // Stays NaN until Tf sets it; show_text faults on the missing font before it would be used.
  double font_size = std::numeric_limits<double>::quiet_NaN();
  double character_spacing = 0;
  double word_spacing = 0;
  double horizontal_scaling = 1.0;
  double leading = 0;
  double rise = 0;
  Transform text_matrix;
};

// An attribute of the page or of the nearest of its ancestors that has an acceptable one.
template <typename Accept>
std::optional<objects::Object> inherited_attribute(objects::Object page, std::string_view key, Accept accept) {
  objects::Object dictionary = page;
  // The bound ends the walk even when the Parent links form a loop.
  for (int examined = 0; examined < max_inherited_dictionaries; ++examined) {
    if (objects::has(dictionary, key)) {
      objects::Object value = objects::maybe_deref(objects::entry(dictionary, key));
      // A value that is not accepted does not end the search; the parent is tried next.
      if (accept(value)) return value;
    }
    objects::Object parent = objects::entry(dictionary, "Parent");
    if (!parent.isIndirect()) return std::nullopt;
    parent = objects::maybe_deref(parent);
    if (!parent.isDictionary() || parent.isStream()) return std::nullopt;
    dictionary = parent;
  }
  return std::nullopt;
}

Status show_text(GraphicsState& state, std::string_view bytes, PlainTextOutput& sink);

Status process_stream_at_depth(Processor::State& processor, std::string content, objects::Object resources,
                               PlainTextOutput& sink, int depth);

}  // namespace quorvel::pagelift
