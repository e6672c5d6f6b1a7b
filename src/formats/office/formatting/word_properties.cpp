/*
 * Reads Word property elements into the records that styles and runs overlay. A walk over a part
 * reports each element's start and end to a handler together with its open ancestors, and a path
 * test tells where an element stands. The two apply functions each take one element at a time,
 * pick the field by its local name, read the attributes through one lookup, and leave the record
 * as it was for names they do not know. Names and colours go through the pool, so equal ones share
 * a body.
 */
#include "formats/office/formatting/word_properties.hpp"

#include <vector>

#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document::formatting {

namespace {

namespace pull = xml::pull;

// Accepts decimal digits with white space around them and one leading plus; a minus sign, an empty
// text or any other character gives none. The bound must fit the target type, as the final cast
// does not check it.
template <typename Number>
std::optional<Number> parse_bounded(std::string_view text, std::uint64_t largest) noexcept {
  text = encodings::trim_unicode_white_space(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after every digit also keeps the 64-bit value from wrapping. With a bound of 255,
    // "256" passes 2 and 25 and is refused at 256.
    if (value > largest) return std::nullopt;
  }
  return static_cast<Number>(value);
}

// Every theme value that does not begin with "major" counts as the minor font.
Font theme_font(std::string_view value) { return Font::theme(value.starts_with("major")); }

std::uint8_t word_alignment(std::string_view value) {
  if (value == "center") return ALIGN_CENTER;
  if (value == "right" || value == "end") return ALIGN_END;
  if (value == "both" || value == "distribute" || value == "lowKashida" || value == "mediumKashida" ||
      value == "highKashida" || value == "thaiDistribute")
    return ALIGN_JUSTIFY;
  return ALIGN_START;
}

std::optional<SharedText> pooled(const std::optional<std::string>& value, TextPool& pool) {
  if (!value) return std::nullopt;
  return pool.intern(*value);
}

}  // namespace

// Matches on the local name, so "w:val" is found as "val", and the first match wins. A malformed
// attribute ahead of it ends the search with none.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  pull::Attributes attributes(tag);
  while (auto next = attributes.next()) {
    if (!*next) return std::nullopt;
    if (local_part((*next)->name) != name) continue;
    auto decoded = pull::normalize_attribute_value((*next)->value);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
  }
  return std::nullopt;
}

// The path must match the innermost open elements: with a, b, c open, the path b, c is within and
// a, b is not. An empty path always matches.
bool within(std::span<const std::string_view> open, std::span<const std::string_view> path) noexcept {
  if (open.size() < path.size()) return false;
  return std::equal(path.begin(), path.end(), open.end() - static_cast<std::ptrdiff_t>(path.size()));
}

std::optional<std::uint8_t> parse_level(std::string_view text) noexcept { return parse_bounded<std::uint8_t>(text, 255); }

std::optional<std::uint32_t> parse_start(std::string_view text) noexcept {
  return parse_bounded<std::uint32_t>(text, 4'294'967'295ULL);
}

// Brings spellings of one colour to one form, so that they compare equal: "#ff0000" becomes
// "FF0000".
std::string colour_value(std::string_view text) {
  text = encodings::trim_unicode_white_space(text);
  while (text.starts_with('#')) text.remove_prefix(1);
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Lower case again, to equal the colour that resolving gives when none is set.
  if (out == "AUTO") return "auto";
  return out;
}

std::string highlight_name(std::string_view colour) {
  for (const HighlightColour& row : HIGHLIGHT_COLOURS)
    if (row.colour == colour) return std::string(row.name);
  return "#" + std::string(colour);
}

// A toggle without a value means on. "none" is among the off values for underline, where other
// values name a line style and so count as on.
bool toggle_value(const std::optional<std::string>& value) noexcept {
  if (!value) return true;
  return *value != "0" && *value != "off" && *value != "none" && *value != "false";
}

void apply_word_run(RunProperties& properties, std::string_view tag, std::string_view local, TextPool& pool) {
  const auto val = [&] { return attribute(tag, "val"); };
  if (local == "b") {
    properties.bold = toggle_value(val());
  } else if (local == "i") {
    properties.italic = toggle_value(val());
  } else if (local == "u") {
    properties.underline = toggle_value(val());
  } else if (local == "strike") {
    properties.strike = toggle_value(val());
  } else if (local == "dstrike") {
    properties.double_strike = toggle_value(val());
  } else if (local == "sz") {
    // A size that does not parse leaves the earlier one in place.
    if (const auto value = val())
      if (const auto size = parse_start(*value)) properties.size = FontSize::half_points(*size);
  } else if (local == "color") {
    if (const auto value = val()) properties.color = pool.intern(colour_value(*value));
  } else if (local == "rStyle") {
    properties.style = pooled(val(), pool);
  } else if (local == "rFonts") {
    // The ascii attributes go before the hAnsi ones, and within each pair the theme font goes
    // before the named one. With none of the four, the font stays as it was.
    if (const auto value = attribute(tag, "asciiTheme"))
      properties.font = theme_font(*value);
    else if (const auto ascii = attribute(tag, "ascii"))
      properties.font = Font::named(pool.intern(*ascii));
    else if (const auto h_theme = attribute(tag, "hAnsiTheme"))
      properties.font = theme_font(*h_theme);
    else if (const auto h_ansi = attribute(tag, "hAnsi"))
      properties.font = Font::named(pool.intern(*h_ansi));
  } else if (local == "highlight") {
    if (const auto value = val()) {
      // Stays empty when the value is not in the table, which then records a stated lack of
      // highlight that overrides a style's colour.
      std::optional<SharedText> colour;
      for (const HighlightColour& row : HIGHLIGHT_COLOURS)
        if (row.value == *value) colour = pool.intern(row.colour);
      properties.highlight = std::move(colour);
    }
  } else if (local == "vertAlign") {
    const auto value = val();
    // A missing or unknown value sets the baseline and does not leave the field unset, so it wins
    // over a style's superscript.
    properties.vertical = value == "subscript"     ? VerticalPosition::Subscript
                          : value == "superscript" ? VerticalPosition::Superscript
                                                   : VerticalPosition::Baseline;
  }
}

// Here a missing value clears the field, whereas an unknown alignment is stored as start.
void apply_word_paragraph(ParagraphProperties& properties, std::string_view tag, std::string_view local,
                          TextPool& pool) {
  const std::optional<std::string> value = attribute(tag, "val");
  if (local == "jc") {
    properties.alignment = value ? std::optional(word_alignment(*value)) : std::nullopt;
  } else if (local == "ilvl") {
    properties.level = value ? parse_level(*value) : std::nullopt;
  } else if (local == "numId") {
    properties.num_id = pooled(value, pool);
  } else if (local == "pStyle") {
    properties.style = pooled(value, pool);
  }
}

// Returns false on malformed XML, but the handler has by then seen the elements before the error,
// so a caller must be ready to discard what it gathered.
bool walk_elements(std::string_view part, const std::function<void(const ElementEvent&)>& handler) {
  pull::Reader reader(part);
  std::vector<std::string_view> open;
  for (;;) {
    auto event = reader.next();
    if (!event) return false;
    switch (event->kind) {
      case pull::EventKind::start: {
        const std::string_view local = local_part(event->name);
        // The element is pushed after its start and popped before its end, so both events show the
        // same ancestors without the element itself.
        handler(ElementEvent{true, event->content, local, open});
        open.push_back(local);
        break;
      }
      case pull::EventKind::end: {
        std::string_view local;
        if (!open.empty()) {
          local = open.back();
          open.pop_back();
        }
        handler(ElementEvent{false, {}, local, open});
        break;
      }
      case pull::EventKind::empty: {
        const std::string_view local = local_part(event->name);
        // An empty element gives the same pair of events as an open and a close tag, so handlers
        // need no case for it.
        handler(ElementEvent{true, event->content, local, open});
        handler(ElementEvent{false, {}, local, open});
        break;
      }
      case pull::EventKind::end_of_input:
        return true;
      default:
        break;
    }
  }
}

}  // namespace quorvel::comparison::document::formatting
