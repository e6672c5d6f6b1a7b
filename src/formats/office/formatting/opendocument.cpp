/*
 * Turns the style markup of an OpenDocument text into lookup tables, then works out from them how
 * the text being walked looks. OpenDocumentStyles::read collects font names first, reads the style
 * elements of each part next, and only then composes list markers and shown names, because those
 * need finished tables. The tracker keeps stacks of open lists, spans and paragraphs through start
 * and end, and run_format and paragraph answer for whatever is innermost at that moment. It holds
 * references to the styles, the pool and the budget, so these must outlive it. Reading and
 * tracking draw on a TextBudget, and results are cut short once it runs out.
 */
#include "formats/office/formatting/opendocument.hpp"

#include <charconv>
#include <cmath>
#include <unordered_set>

#include "formats/office/formatting/word_properties.hpp"
#include "formats/xml/pull/attributes.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document::formatting {

namespace {

namespace pull = xml::pull;

// The style asked for counts as one of the 32. The walk starts there and climbs, so a longer chain
// loses its farthest ancestors, not its nearest.
constexpr std::size_t odt_chain_limit = 32;
// The top of std::uint8_t, the type levels are stored in; lists nested deeper all share this
// level.
constexpr std::uint8_t odt_largest_level = 255;
// Compared exactly, case included, with the name a paragraph shows, not with the style's key.
constexpr std::array<std::string_view, 3> default_style_names{"Standard", "Default Style", "Default Paragraph Style"};

struct SizeUnit {
  std::string_view suffix;
  double factor;
};
// Points per unit: an inch is 72, so a centimetre is 72 / 2.54 = 28.346. Each suffix has two
// characters, and opendocument_size relies on that when it cuts the unit off.
constexpr std::array<SizeUnit, 5> size_units{{{"pt", 1.0},
                                              {"in", 72.0},
                                              {"cm", 28.346456692913385},
                                              {"mm", 2.834645669291339},
                                              {"pc", 12.0}}};

// Whether a number too large or too small for a double is too large: its first significant digit
// stands above the units (its decimal exponent, leading zeros aside, is positive).
bool magnitude_beyond_one(std::string_view plain) {
  // Expects the unsigned, already checked text from decimal_number: digits, perhaps a point,
  // perhaps an exponent with digits. Nothing is validated again here.
  const auto mark = plain.find_first_of("eE");
  const std::string_view mantissa = plain.substr(0, mark);
  long long exponent = 0;
  if (mark != std::string_view::npos) {
    std::string_view digits = plain.substr(mark + 1);
    const bool negative = digits.starts_with('-');
    if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
    // Capping at every step keeps an exponent of any length from overflowing: the product never
    // passes ten times the cap.
    for (const char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  const auto point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const auto first = whole.find_first_not_of('0');
  // The digits from the first nonzero one to the point add to the exponent: "12e400" gives 400 + 2
  // = 402, too large, while "12e-400" gives -398, too small.
  if (first != std::string_view::npos) return exponent + static_cast<long long>(whole.size() - first) > 0;
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  const auto significant = fraction.find_first_not_of('0');
  if (significant == std::string_view::npos) return false;
  // Zeros after the point count against the exponent: "0.001e400" gives 400 - 2 = 398, which is
  // still too large.
  return exponent - static_cast<long long>(significant) > 0;
}

// A decimal number: an optional sign, digits with an optional fraction, an optional exponent.
std::optional<double> decimal_number(std::string_view text) {
  // The grammar is checked by hand before std::from_chars sees the text, because that function
  // would also take "nan" and "inf" and would refuse a leading plus sign.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t digits_from = i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // One digit on either side of the point is enough, so "5." and ".5" pass while "." and "-" do
  // not. It also guarantees that the text copied below is not empty.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t exponent_from = j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    // An "e" has to be followed by digits: "1e" and "1e+" are refused as a whole, not read as 1.
    if (j == exponent_from) return std::nullopt;
    i = j;
  }
  if (i != text.size()) return std::nullopt;
  std::string plain(text.substr(digits_from));
  if (plain.front() == '.') plain.insert(plain.begin(), '0');
  double value = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // On a range error std::from_chars leaves the value untouched, so the result is picked by
  // direction: "1e400" becomes infinity and "1e-400" becomes 0. Callers then clamp instead of
  // losing the number.
  if (error == std::errc::result_out_of_range)
    value = magnitude_beyond_one(plain) ? HUGE_VAL : 0.0;
  else if (error != std::errc() || end != plain.data() + plain.size())
    return std::nullopt;
  return negative ? -value : value;
}

// Halves round away from zero, so 20.5 becomes 21. The negated comparison sends NaN to 0 along
// with zero and negative values, and the upper limit is applied before the cast, since casting a
// double that does not fit the integer is undefined.
std::uint32_t rounded_size(double value) {
  const double rounded = std::round(value);
  if (!(rounded > 0)) return 0;
  if (rounded >= static_cast<double>(LARGEST_SIZE)) return LARGEST_SIZE;
  return static_cast<std::uint32_t>(rounded);
}

// Anything not listed, "start", "left" and unknown words included, aligns to the start.
std::uint8_t odt_alignment(std::string_view value) {
  if (value == "end" || value == "right") return ALIGN_END;
  if (value == "center") return ALIGN_CENTER;
  if (value == "justify") return ALIGN_JUSTIFY;
  return ALIGN_START;
}

// Only the first word decides; a second one, such as the 58% in "super 58%", is ignored. In "-33%
// 100%" the first word loses its percent sign, reads as -33 and means subscript. A word that is
// neither a keyword nor a number counts as 0 and gives the baseline.
VerticalPosition text_position(std::string_view value) {
  const std::vector<std::string_view> words = encodings::unicode_white_space_words(value);
  std::string_view word = words.empty() ? std::string_view() : words.front();
  while (word.ends_with('%')) word.remove_suffix(1);
  const double number = decimal_number(word).value_or(0.0);
  if (word == "super" || number > 0) return VerticalPosition::Superscript;
  if (word == "sub" || number < 0) return VerticalPosition::Subscript;
  return VerticalPosition::Baseline;
}

std::optional<std::uint32_t> hex_scalar(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // Six hex digits reach at most 0xFFFFFF, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    std::uint32_t d = 0;
    if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
    else return std::nullopt;
    value = value * 16 + d;
  }
  // Surrogates and values above 0x10FFFF are not Unicode scalar values and have no UTF-8 form, so
  // the caller keeps such an escape as plain text.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return value;
}

// The family in front keeps equal names apart: a text style T1 is "text/T1" and a paragraph style
// T1 is "paragraph/T1".
SharedText style_key(std::string_view family, std::string_view name, TextPool& pool) {
  std::string key(family);
  key += '/';
  key += name;
  return pool.intern(key);
}

// A missing name gives no key at all, whereas an empty name still gives one, such as "paragraph/".
std::optional<SharedText> prefixed_key(std::string_view prefix, const std::optional<std::string>& name, TextPool& pool) {
  if (!name) return std::nullopt;
  return style_key(prefix, *name, pool);
}

// The content part is walked first and later declarations replace earlier ones, so a name declared
// in both parts ends up with the family from the styles part. A declaration lacking its name or
// its family is skipped.
FontDeclarations font_declarations(std::optional<std::string_view> content, std::optional<std::string_view> styles,
                                   TextPool& pool) {
  FontDeclarations fonts;
  for (const auto part : {content, styles}) {
    if (!part) continue;
    walk_elements(*part, [&](const ElementEvent& event) {
      if (!event.start || event.local != "font-face") return;
      auto name = attribute(event.tag, "name");
      auto family = attribute(event.tag, "font-family");
      if (name && family) fonts.insert_or_assign(std::move(*name), pool.intern(unquoted(*family)));
    });
  }
  return fonts;
}

// The marker of level `level` of a numbered list style; none when it does not fit the budget.
std::optional<SharedText> composed_marker(const std::map<std::uint8_t, OpenDocumentNumbering>& levels,
                                          std::uint8_t level, const OpenDocumentNumbering& own, TextPool& pool,
                                          TextBudget& budget) {
  // Zero displayed levels count as one, so a marker holds at least its own level's number.
  const unsigned shown = own.display_levels == 0 ? 1U : own.display_levels;
  // The first level shown, never below 1. Level 5 showing 2 starts at 5 + 1 - 2 = 4 and prints
  // levels 4 and 5; level 2 showing 255 starts at 1. Comparing before subtracting keeps the
  // unsigned difference from wrapping.
  const unsigned first = level + 1U > shown ? level + 1U - shown : 1U;
  std::string text(own.prefix.view());
  // The counter is wider than the level on purpose: a std::uint8_t could never pass level 255 and
  // the loop would not end.
  for (unsigned k = first; k <= level; ++k) {
    if (k > first) text += '.';
    const auto found = levels.find(static_cast<std::uint8_t>(k));
    // Each level contributes its start value, not a running count of items. A level without
    // numbering of its own, such as a bullet, contributes "1".
    text += found != levels.end() ? list_number(found->second.start, found->second.format.view()) : std::string("1");
    // The text only grows from here, so once it is longer than what is left there is no point in
    // building the rest.
    if (text.size() > budget.left()) break;
  }
  text += own.suffix.view();
  if (!budget.take(text.size())) return std::nullopt;
  return pool.intern(text);
}

}  // namespace

// Lengths come back in half points: "12pt" is 12 * 1 * 2 = 24. Units are matched with their case,
// and a bare number has no unit and is refused.
std::optional<FontSize> opendocument_size(std::string_view text) {
  if (text.ends_with('%')) {
    const auto number = decimal_number(encodings::trim_unicode_white_space(text.substr(0, text.size() - 1)));
    if (!number) return std::nullopt;
    return FontSize::percent(rounded_size(*number));
  }
  // Without this check the subtraction below would wrap for a text of one character or none.
  if (text.size() < 2) return std::nullopt;
  const std::string_view suffix = text.substr(text.size() - 2);
  for (const SizeUnit& unit : size_units) {
    if (unit.suffix != suffix) continue;
    const auto number = decimal_number(encodings::trim_unicode_white_space(text.substr(0, text.size() - 2)));
    if (!number) return std::nullopt;
    // Rounding comes last, after unit and doubling, so " 10.25 pt" gives 20.5 and then 21, not 20.
    return FontSize::half_points(rounded_size(*number * unit.factor * 2));
  }
  return std::nullopt;
}

std::string unquoted(std::string_view text) {
  text = text.substr(0, text.find(','));
  // White space goes before the quotes, because a leading space would otherwise hide the opening
  // quote from the loop below.
  text = encodings::trim_unicode_white_space(text);
  while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
  return std::string(text);
}

std::string decoded_style_name(std::string_view key) {
  // Only the first slash separates the family, so a name may contain slashes itself. A key without
  // one is taken as a bare name.
  if (const auto slash = key.find('/'); slash != std::string_view::npos) key.remove_prefix(slash + 1);
  std::string out;
  out.reserve(key.size());
  for (std::size_t i = 0; i < key.size();) {
    if (key[i] == '_') {
      const auto close = key.find('_', i + 1);
      // At most six characters may stand between the underscores, and a plus sign is one of them.
      // In "Text_20_body" they are "20", which is 0x20, a space.
      if (close != std::string_view::npos && close - i - 1 <= 6)
        if (const auto scalar = hex_scalar(key.substr(i + 1, close - i - 1))) {
          encodings::append_utf8(out, *scalar);
          i = close + 1;
          continue;
        }
    }
    // When no escape fits, only this one character is copied. The underscore that failed to close
    // it can still open the next escape: "__20_" gives "_" and then a space.
    out += key[i++];
  }
  return out;
}

// Attributes apply in the order written, so of two that set the same property, such as "font-name"
// and "font-family", the later one wins. Names are compared without their namespace prefix.
void apply_opendocument(RunProperties& properties, std::string_view tag, const FontDeclarations& fonts, TextPool& pool) {
  pull::Attributes attributes(tag);
  while (auto next = attributes.next()) {
    // An attribute that cannot be parsed ends the element here; the properties set before it stay.
    if (!*next) return;
    auto decoded = pull::normalize_attribute_value((*next)->value);
    if (!decoded) continue;
    const std::string_view value = encodings::trim_unicode_white_space(*decoded);
    const std::string_view name = local_part((*next)->name);
    if (name == "font-weight") {
      const auto weight = parse_start(value);
      // Any other weight stores an explicit false, which differs from leaving the property unset:
      // "500" and "normal" both say not bold.
      properties.bold = value == "bold" || (weight && *weight >= 600);
    } else if (name == "font-style") {
      properties.italic = value == "italic" || value == "oblique";
    } else if (name == "text-underline-style") {
      properties.underline = value != "none";
    } else if (name == "text-line-through-style") {
      properties.strike = value != "none";
    } else if (name == "text-position") {
      properties.vertical = text_position(value);
    } else if (name == "color") {
      properties.color = pool.intern(colour_value(value));
    } else if (name == "use-window-font-color") {
      // Any value but "true" leaves the colour as it was.
      if (value == "true") properties.color = pool.intern("auto");
    } else if (name == "background-color") {
      // The highlight is an optional inside an optional. Here the outer one is filled and the
      // inner one empty, meaning expressly no highlight; a plain std::nullopt would mean that
      // nothing was said about it.
      if (value == "transparent")
        properties.highlight = std::optional<SharedText>();
      else
        properties.highlight = std::optional<SharedText>(pool.intern(colour_value(value)));
    } else if (name == "font-name") {
      // A font that was not declared is used under its own name.
      const auto declared = fonts.find(std::string(value));
      properties.font = Font::named(declared != fonts.end() ? declared->second : pool.intern(value));
    } else if (name == "font-family") {
      properties.font = Font::named(pool.intern(unquoted(value)));
    } else if (name == "font-size") {
      // A size that cannot be read keeps the one already present instead of clearing it.
      if (const auto size = opendocument_size(value)) properties.size = size;
    }
  }
}

OpenDocumentStyles OpenDocumentStyles::read(std::optional<std::string_view> content, std::optional<std::string_view> styles,
                                            TextPool& pool, TextBudget& budget) {
  OpenDocumentStyles read;
  // Font names are resolved while text properties are read, so all declarations must be known
  // beforehand, even those that stand after the styles in their part.
  const FontDeclarations fonts = font_declarations(content, styles, pool);
  // The order matters where both parts write to the same place: content comes second, so its
  // default properties and list levels replace those of the styles part. For common styles with
  // the same key the first one filed stays.
  if (styles) read.read_part(*styles, true, fonts, pool);
  if (content) read.read_part(*content, false, fonts, pool);
  // A marker can show the numbers of other levels, so it is composed only after both parts have
  // been read.
  for (auto& [name, levels] : read.lists) {
    const auto numbered = read.numbering.find(name);
    if (numbered == read.numbering.end()) continue;
    for (auto& [level, list_level] : levels) {
      const auto own = numbered->second.find(level);
      if (own == numbered->second.end()) continue;
      list_level.number = composed_marker(numbered->second, level, own->second, pool, budget);
      // Returns what has been gathered so far, without the remaining markers and without the shown
      // names set below. A caller has to ask the budget whether the result is whole.
      if (budget.exceeded()) return read;
    }
  }
  for (auto& [key, style] : read.common)
    style.shown = style.display_name ? *style.display_name : pool.intern(decoded_style_name(key.view()));
  return read;
}

void OpenDocumentStyles::read_part(std::string_view part, bool styles_part, const FontDeclarations& fonts,
                                   TextPool& pool) {
  // The style whose element is open. Properties met meanwhile go to it, and its end tag moves it
  // to the finished ones, so a style cut off by a parser error is not filed.
  std::optional<std::pair<SharedText, OpenDocumentStyle>> current;
  bool in_default_paragraph = false;
  std::optional<SharedText> list_style;
  std::vector<std::pair<SharedText, OpenDocumentStyle>> finished;
  // What reads before a parser error counts.
  walk_elements(part, [&](const ElementEvent& event) {
    const std::string_view local = event.local;
    const std::string_view parent = event.open.empty() ? std::string_view() : event.open.back();
    if (!event.start) {
      if (local == "style" && current) {
        finished.push_back(std::move(*current));
        current.reset();
      } else if (local == "default-style") {
        in_default_paragraph = false;
      } else if (local == "list-style") {
        list_style.reset();
      }
      return;
    }
    if (local == "style") {
      // Style elements elsewhere in the part are not filed.
      if (parent != "styles" && parent != "automatic-styles") return;
      const std::string family = attribute(event.tag, "family").value_or(std::string());
      OpenDocumentStyle style;
      // The parent is looked up in the style's own family, so a chain never crosses from one
      // family to another.
      if (const auto parent_name = attribute(event.tag, "parent-style-name"))
        style.parent = style_key(family, *parent_name, pool);
      if (auto shown = attribute(event.tag, "display-name")) style.display_name = pool.intern(*shown);
      style.automatic = parent == "automatic-styles";
      current.emplace(style_key(family, attribute(event.tag, "name").value_or(std::string()), pool), std::move(style));
    } else if (local == "default-style") {
      in_default_paragraph = attribute(event.tag, "family") == "paragraph";
    } else if (local == "text-properties") {
      // An open style comes first; otherwise only direct children of the paragraph family's
      // default style count, and they fill the document defaults.
      if (current)
        apply_opendocument(current->second.run, event.tag, fonts, pool);
      else if (in_default_paragraph && parent == "default-style")
        apply_opendocument(defaults, event.tag, fonts, pool);
    } else if (local == "paragraph-properties") {
      const auto align = attribute(event.tag, "text-align");
      if (!align) return;
      if (current)
        current->second.alignment = odt_alignment(*align);
      else if (in_default_paragraph && parent == "default-style")
        default_alignment = odt_alignment(*align);
    } else if (local == "list-style") {
      auto name = attribute(event.tag, "name");
      // A list style without a name clears this, and its levels are then skipped.
      list_style = name ? std::optional(pool.intern(*name)) : std::nullopt;
    } else if (local == "list-level-style-number" || local == "list-level-style-bullet" ||
               local == "list-level-style-image") {
      const auto level_text = attribute(event.tag, "level");
      const auto level = level_text ? parse_level(*level_text) : std::nullopt;
      if (!list_style || !level) return;
      const bool numbered = local == "list-level-style-number";
      if (numbered) {
        OpenDocumentNumbering number;
        number.format = pool.intern(attribute(event.tag, "num-format").value_or(std::string()));
        number.prefix = pool.intern(attribute(event.tag, "num-prefix").value_or(std::string()));
        number.suffix = pool.intern(attribute(event.tag, "num-suffix").value_or(std::string()));
        const auto start = attribute(event.tag, "start-value");
        // A missing or unreadable start value counts from 1.
        number.start = (start ? parse_start(*start) : std::nullopt).value_or(1);
        const auto shown = attribute(event.tag, "display-levels");
        number.display_levels = (shown ? parse_level(*shown) : std::nullopt).value_or(1);
        numbering[*list_style][*level] = std::move(number);
      }
      // The marker stays empty here and read fills it in later. Bullet and image levels are
      // recorded as not numbered.
      lists[*list_style][*level] = ListLevel{std::nullopt, numbered};
    }
  });
  StyleMap& own_automatic = automatic[styles_part ? 1 : 0];
  // If a key occurs twice, the style filed first stays.
  for (auto& [key, style] : finished) (style.automatic ? own_automatic : common).try_emplace(std::move(key), std::move(style));
}

// The pointers lead into the style maps of this object and must not outlive it. An unknown key
// gives an empty chain.
std::vector<const OpenDocumentStyle*> OpenDocumentStyles::chain(std::size_t automatic_index, const SharedText& key) const {
  std::vector<const OpenDocumentStyle*> found;
  std::unordered_set<SharedText, SharedTextHash> seen;
  std::optional<SharedText> current = key;
  // Inserting the key doubles as the loop check: with A under B and B under A, the second visit to
  // A fails to insert and the chain ends with two styles.
  while (current && found.size() < odt_chain_limit && seen.insert(*current).second) {
    const OpenDocumentStyle* style = nullptr;
    // The part's own automatic styles hide common styles with the same key.
    if (const auto own = automatic[automatic_index].find(*current); own != automatic[automatic_index].end())
      style = &own->second;
    else if (const auto shared = common.find(*current); shared != common.end())
      style = &shared->second;
    // A parent that is not defined ends the chain; the styles found up to there still apply.
    if (style == nullptr) break;
    found.push_back(style);
    current = style->parent;
  }
  // Found nearest first and returned farthest first, so that applying them in order lets the
  // nearer style win.
  std::reverse(found.begin(), found.end());
  return found;
}

std::size_t OpenDocumentTracker::NodeKeyHash::operator()(const NodeKey& key) const noexcept {
  // Adding 1 keeps a missing key apart from a key whose hash is 0.
  return (static_cast<std::size_t>(key.parent) * 0x9e3779b97f4a7c15ULL) ^ (key.key ? key.key->hash() + 1 : 0);
}

std::size_t OpenDocumentTracker::FormatKeyHash::operator()(const FormatKey& key) const noexcept {
  return (key.paragraph_style ? key.paragraph_style->hash() + 1 : 0) * 31 ^ key.spans;
}

// The node list starts with one empty entry, node 0, which stands for no open span. Real nodes are
// therefore numbered from 1, and walks towards the root stop at 0.
OpenDocumentTracker::OpenDocumentTracker(const OpenDocumentStyles& styles, bool styles_part, TextPool& pool,
                                         TextBudget& budget)
    : styles_(styles), automatic_index_(styles_part ? 1 : 0), pool_(pool), budget_(budget), nodes_(1) {}

void OpenDocumentTracker::start(std::string_view tag, std::string_view local, std::span<const std::string_view>) {
  if (local == "list") {
    auto name = attribute(tag, "style-name");
    // Taken before the push below, so the size is the position the new entry is about to get.
    if (name) named_lists_.push_back(lists_.size());
    lists_.push_back(name ? std::optional(pool_.intern(*name)) : std::nullopt);
  } else if (local == "span") {
    const std::uint32_t parent = spans_.empty() ? 0 : spans_.back();
    NodeKey node{parent, prefixed_key("text", attribute(tag, "style-name"), pool_)};
    // The same style over the same parent gets the same number again. Two sibling spans of style
    // T1 share one node, and with it one cached run format.
    auto [found, made] = node_ids_.try_emplace(node, static_cast<std::uint32_t>(nodes_.size()));
    if (made) nodes_.push_back(SpanNode{parent, node.key});
    spans_.push_back(found->second);
  } else if (local == "p" || local == "h") {
    Paragraph paragraph;
    paragraph.style = prefixed_key("paragraph", attribute(tag, "style-name"), pool_);
    if (!lists_.empty()) {
      // The level is the nesting depth of the open lists, counted from 1 and capped.
      const auto level = static_cast<std::uint8_t>(std::min<std::size_t>(lists_.size(), odt_largest_level));
      // Stands when no open list names a style or the style lacks this level: numbered, with no
      // marker.
      ListItem item{true, level, std::nullopt};
      if (!named_lists_.empty()) {
        // The outermost list that names a style decides for all depths inside it; names on nested
        // lists are not consulted here.
        const SharedText& name = *lists_[named_lists_.front()];
        if (const auto list = styles_.lists.find(name); list != styles_.lists.end())
          if (const auto found = list->second.find(level); found != list->second.end())
            item = ListItem{found->second.numbered, level, found->second.number};
      }
      paragraph.list = std::move(item);
    }
    paragraphs_.push_back(std::move(paragraph));
  }
}

void OpenDocumentTracker::end(std::string_view local) {
  if (local == "list" && !lists_.empty()) {
    // This must run before the list is popped, as it compares the last named position with the
    // position of the list being closed.
    if (!named_lists_.empty() && named_lists_.back() == lists_.size() - 1) named_lists_.pop_back();
    lists_.pop_back();
  } else if (local == "span" && !spans_.empty()) {
    spans_.pop_back();
  } else if ((local == "p" || local == "h") && !paragraphs_.empty()) {
    paragraphs_.pop_back();
  }
}

void OpenDocumentTracker::overlay_chain(RunProperties& properties, const SharedText& key) {
  const auto chain = styles_.chain(automatic_index_, key);
  // The extra step means that even a style that is not found costs something. When the budget
  // refuses, none of the chain is applied.
  if (!budget_.spend_steps(chain.size() + 1)) return;
  for (const OpenDocumentStyle* style : chain) properties.overlay(style->run);
}

RunFormat OpenDocumentTracker::run_format() {
  // Paragraph style and span node together determine the format, so each combination is resolved
  // once and then served from the cache.
  FormatKey key{paragraphs_.empty() ? std::nullopt : paragraphs_.back().style, spans_.empty() ? 0 : spans_.back()};
  if (const auto cached = run_formats_.find(key); cached != run_formats_.end()) return cached->second;
  // Layers go from general to specific: document defaults, the paragraph style's chain, then the
  // spans from outermost to innermost. A later layer overrides an earlier one.
  RunProperties properties = styles_.defaults;
  if (key.paragraph_style) overlay_chain(properties, *key.paragraph_style);
  std::vector<const SharedText*> open_spans;
  for (std::uint32_t node = key.spans; node != 0; node = nodes_[node].parent) {
    if (!budget_.spend_steps(1)) break;
    // A span without a style has a node but adds no layer. The pointers stay valid because the
    // node list does not grow in this method.
    if (nodes_[node].key) open_spans.push_back(&*nodes_[node].key);
  }
  for (auto span = open_spans.rbegin(); span != open_spans.rend() && !budget_.exceeded(); ++span)
    overlay_chain(properties, **span);
  RunFormat format = properties.resolve(Theme{}, false);
  run_formats_.emplace(std::move(key), format);
  return format;
}

ParagraphFormat OpenDocumentTracker::paragraph() {
  ParagraphFormat format;
  // Outside any paragraph the document's default alignment applies and the style counts as
  // default.
  if (paragraphs_.empty()) {
    format.default_style = true;
    format.alignment = styles_.default_alignment.value_or(ALIGN_START);
    return format;
  }
  const Paragraph& paragraph = paragraphs_.back();
  format.list = paragraph.list;
  std::optional<std::uint8_t> alignment = styles_.default_alignment;
  if (paragraph.style) {
    for (const OpenDocumentStyle* style : styles_.chain(automatic_index_, *paragraph.style)) {
      if (style->alignment) alignment = style->alignment;
      // Automatic styles are passed over for the name. An automatic P1 based on "Text body"
      // therefore shows "Text body", the nearest common style.
      if (!style->automatic && style->shown) format.style = style->shown;
    }
  }
  // A paragraph with no style to show counts as default too.
  format.default_style =
      !format.style || std::find(default_style_names.begin(), default_style_names.end(), format.style->view()) !=
                           default_style_names.end();
  format.alignment = alignment.value_or(ALIGN_START);
  return format;
}

}  // namespace quorvel::comparison::document::formatting
