/*
 * Turns XML parts into lines of text with numbered formats. The walk reads parser events, tells
 * the tracker of the elements it does not skip, and asks it for the run format in force whenever
 * text or a space is taken; the builder turns that format into a table position and buffers the
 * characters under it. A closing paragraph, row or container flushes the buffer into one line.
 * Property records are overlaid in order and then resolved into such formats, and the hashes let
 * records and formats serve as keys.
 */
#include "formats/office/formatting/vocabulary.hpp"

#include <algorithm>

#include "formats/office/xml_text.hpp"
#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document::formatting {

namespace {

namespace pull = xml::pull;

constexpr std::uint32_t default_half_points = 20;
constexpr std::string_view auto_colour = "auto";

void mix_hash(std::size_t& seed, std::size_t value) noexcept {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Unset, false and true hash to 0, 1 and 2, because an unset flag and a stated false are different
// records.
std::size_t optional_flag_hash(const std::optional<bool>& flag) noexcept { return flag ? (*flag ? 2 : 1) : 0; }

template <typename T, typename H>
std::size_t optional_hash(const std::optional<T>& value, H hash) noexcept {
  return value ? hash(*value) + 1 : 0;
}

std::size_t text_hash_of(const SharedText& text) noexcept { return text.hash(); }

std::size_t font_hash(const Font& font) noexcept {
  return font.kind == Font::Kind::Named ? font.name.hash() : (font.major ? 3 : 5);
}

// The lowest bit holds the kind, so 24 half-points (48) and 24 percent (49) hash apart.
std::size_t size_hash(const FontSize& size) noexcept {
  return (static_cast<std::size_t>(size.value) << 1) | static_cast<std::size_t>(size.kind);
}

bool is_line_container(std::string_view local, std::span<const std::string_view> containers) {
  return std::find(containers.begin(), containers.end(), local) != containers.end();
}

}  // namespace

// The four flags take bits 0 to 3 and the vertical position the bits above. Only fields that
// equality compares may be hashed, or equal formats could get two numbers in the table.
std::size_t RunFormatHash::operator()(const RunFormat& f) const noexcept {
  std::size_t seed = static_cast<std::size_t>(f.bold) | (static_cast<std::size_t>(f.italic) << 1) |
                     (static_cast<std::size_t>(f.underline) << 2) | (static_cast<std::size_t>(f.strike) << 3) |
                     (static_cast<std::size_t>(f.vertical) << 4);
  mix_hash(seed, optional_hash(f.font, text_hash_of));
  mix_hash(seed, f.size ? *f.size + 1ULL : 0);
  mix_hash(seed, f.color.hash());
  mix_hash(seed, optional_hash(f.highlight, text_hash_of));
  return seed;
}

std::size_t RunPropertiesHash::operator()(const RunProperties& p) const noexcept {
  std::size_t seed = optional_hash(p.style, text_hash_of);
  for (const auto* flag : {&p.bold, &p.italic, &p.underline, &p.strike, &p.double_strike})
    mix_hash(seed, optional_flag_hash(*flag));
  mix_hash(seed, p.vertical ? static_cast<std::size_t>(*p.vertical) + 1 : 0);
  mix_hash(seed, optional_hash(p.font, font_hash));
  mix_hash(seed, optional_hash(p.size, size_hash));
  mix_hash(seed, optional_hash(p.color, text_hash_of));
  // Three states stay apart: unset gives 0, a stated lack of highlight 1, and a colour its hash
  // plus 2.
  mix_hash(seed, p.highlight ? optional_hash(*p.highlight, text_hash_of) + 1 : 0);
  return seed;
}

// Adding 50 before the division does the rounding: 21 at 50 percent is 1050 + 50 = 1100, which
// gives 11.
std::uint32_t scaled_size(std::uint32_t base, std::uint32_t percent) noexcept {
  // (2^32 - 1)^2 + 50 still fits in 64 bits.
  const std::uint64_t scaled = (static_cast<std::uint64_t>(base) * percent + 50) / 100;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(scaled, LARGEST_SIZE));
}

void RunProperties::overlay(const RunProperties& other) {
  if (other.bold) bold = other.bold;
  if (other.italic) italic = other.italic;
  if (other.underline) underline = other.underline;
  if (other.strike) strike = other.strike;
  if (other.double_strike) double_strike = other.double_strike;
  if (other.vertical) vertical = other.vertical;
  if (other.font) font = other.font;
  if (other.color) color = other.color;
  if (other.highlight) highlight = other.highlight;
  if (!other.size) return;
  // A percentage scales only a size already known in half-points. Over nothing or over another
  // percentage it simply replaces, so percentages do not multiply: 150 over 50 leaves 150.
  if (other.size->kind == FontSize::Kind::Percent && size && size->kind == FontSize::Kind::HalfPoints)
    size = FontSize::half_points(scaled_size(size->value, other.size->value));
  else
    size = other.size;
}

RunFormat RunProperties::resolve(const Theme& theme, bool default_size_wanted) const {
  RunFormat format;
  format.bold = bold.value_or(false);
  format.italic = italic.value_or(false);
  format.underline = underline.value_or(false);
  format.strike = strike.value_or(false) || double_strike.value_or(false);
  format.vertical = vertical.value_or(VerticalPosition::Baseline);
  // A theme font that the theme does not define leaves the format without a font, just as an unset
  // one does.
  if (font) format.font = font->kind == Font::Kind::Named ? std::optional(font->name) : font->major ? theme.major : theme.minor;
  // A percentage that never met a half-point size has nothing to scale, so it counts as no size.
  if (size && size->kind == FontSize::Kind::HalfPoints)
    format.size = size->value;
  else if (default_size_wanted)
    format.size = default_half_points;
  format.color = color ? *color : SharedText(auto_colour);
  if (highlight && *highlight) format.highlight = **highlight;
  return format;
}

void LineBuilder::push_text(std::string_view text, std::uint32_t format) {
  for (std::size_t pos = 0; pos < text.size();) chars_.emplace_back(encodings::next_code_point(text, pos), format);
}

void LineBuilder::push_line(const ParagraphFormat& paragraph) {
  Line line;
  bool space_pending = false;
  for (const auto& [c, format] : chars_) {
    if (encodings::is_unicode_white_space(c)) {
      // White space is only remembered here and written once a later character follows, which
      // keeps it away from both ends of the line.
      space_pending = !line.text.empty();
      continue;
    }
    if (space_pending) {
      line.text.push_back(' ');
      // The space counts to the run before it. That run exists, because a space is only pending
      // when the text is not empty.
      ++line.runs.back().length;
      space_pending = false;
    }
    // Runs count code points while the text grows in bytes, so é adds two bytes but only one to
    // the length.
    encodings::append_utf8(line.text, c);
    if (!line.runs.empty() && line.runs.back().format == format)
      ++line.runs.back().length;
    else
      line.runs.push_back(FormatRun{format, 1});
  }
  chars_.clear();
  if (line.text.empty()) return;
  line.paragraph = paragraph;
  lines_.push_back(std::move(line));
}

std::uint32_t LineBuilder::number(const RunFormat& format) {
  if (auto found = numbers_.find(format); found != numbers_.end()) return found->second;
  const auto next = static_cast<std::uint32_t>(formats_.size());
  formats_.push_back(format);
  numbers_.emplace(format, next);
  return next;
}

// The format table is left alone: lines kept from earlier parts refer to it by position, and
// entries without a run are allowed.
void LineBuilder::roll_back(std::size_t count) {
  if (count < lines_.size()) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(count), lines_.end());
  chars_.clear();
}

Formatting LineBuilder::finish() && { return Formatting{std::move(lines_), std::move(formats_)}; }

std::string_view local_part(std::string_view qualified) noexcept {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

void read_part_lines(std::string_view part, std::span<const std::string_view> containers, Tracker& tracker,
                     LineBuilder& builder) {
  const bool has_text_elements = has_run_elements(part);
  const std::size_t lines_at_start = builder.line_count();
  pull::Reader reader(part);
  std::vector<std::string_view> open;
  std::size_t skip_depth = 0;
  std::size_t container_depth = 0;
  std::size_t text_depth = 0;
  const auto collecting = [&] { return containers.empty() || container_depth > 0; };
  const auto current = [&] { return builder.number(tracker.run_format()); };
  const auto text_taken = [&] {
    return skip_depth == 0 && collecting() && !(has_text_elements && text_depth == 0);
  };
  const ParagraphFormat outside_paragraphs;
  for (;;) {
    auto event = reader.next();
    if (!event) {
      builder.roll_back(lines_at_start);
      return;
    }
    switch (event->kind) {
      case pull::EventKind::start: {
        // Inside a skipped element only the depth is tracked, so that its own end tag and not a
        // nested one ends the skipping.
        if (skip_depth > 0) {
          ++skip_depth;
          break;
        }
        const std::string_view local = local_part(event->name);
        if (is_skipped_xml_element(local) || event->name == "svg:desc" || event->name == "svg:title") {
          ++skip_depth;
          break;
        }
        // The tracker hears of the element before it joins the open list, so the list holds its
        // ancestors only.
        tracker.start(event->content, local, open);
        open.push_back(local);
        if (is_line_container(local, containers))
          ++container_depth;
        else if (local == "t")
          ++text_depth;
        else if (collecting() && is_xml_space_element(local))
          builder.push_char(U' ', current());
        break;
      }
      case pull::EventKind::end: {
        if (skip_depth > 0) {
          --skip_depth;
          break;
        }
        const std::string_view local = local_part(event->name);
        if (!open.empty()) open.pop_back();
        if (is_line_container(local, containers)) {
          builder.push_line(outside_paragraphs);
          if (container_depth > 0) --container_depth;
        } else if (local == "t") {
          if (text_depth > 0) --text_depth;
        } else if (!containers.empty() && container_depth == 0) {
          builder.drop_paragraph();
        } else if (local == "p" || local == "h") {
          // The format must be fetched before the tracker is told of the end further down, while
          // the paragraph is still open for it.
          builder.push_line(tracker.paragraph());
        } else if (local == "si" || local == "tr" || local == "row") {
          builder.push_line(outside_paragraphs);
        } else if (local == "tc" || local == "table-cell") {
          // The space keeps neighbouring cells apart, as in "b c" for two cells of a row; after
          // the last cell it trails and is dropped.
          builder.push_char(U' ', current());
        }
        tracker.end(local);
        break;
      }
      case pull::EventKind::empty: {
        if (skip_depth > 0) break;
        const std::string_view local = local_part(event->name);
        // Start and end are told back to back, so the open list stays untouched, and the space is
        // pushed in the format in force after the element.
        tracker.start(event->content, local, open);
        tracker.end(local);
        if (collecting() && is_xml_space_element(local)) builder.push_char(U' ', current());
        break;
      }
      case pull::EventKind::text:
      case pull::EventKind::cdata: {
        if (!text_taken()) break;
        if (auto decoded = pull::decode(event->content)) builder.push_text(*decoded, current());
        break;
      }
      case pull::EventKind::reference: {
        if (!text_taken()) break;
        if (const auto c = decode_xml_reference(event->content)) builder.push_char(*c, current());
        break;
      }
      case pull::EventKind::end_of_input:
        builder.push_line(outside_paragraphs);
        return;
      default:
        break;
    }
  }
}

}  // namespace quorvel::comparison::document::formatting
