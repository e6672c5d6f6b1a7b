/*
 * Gathers styles, numbering definitions and theme fonts from a document's XML parts into one
 * WordStyles, then answers lookups on them: a style's inheritance chain, its shown name and a list
 * level's marker. Each reader walks its part as a stream of element events and keeps the element
 * it is inside in local variables. Styles are taken over only when their whole part is well
 * formed, while numbering and theme keep what was read before an error. Markers depend on the bits
 * settle works out, so it has to run before level. The lookups for markers and names are const but
 * fill caches, so concurrent calls need a lock.
 */
#include "formats/office/formatting/word_styles.hpp"

#include <unordered_set>
#include <utility>

#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::document::formatting {

namespace {

constexpr std::string_view styles_part_name = "word/styles.xml";
constexpr std::string_view numbering_part_name = "word/numbering.xml";
constexpr std::string_view theme_key = "word/theme";
constexpr std::string_view default_number_format = "decimal";
constexpr std::string_view bullet_format = "bullet";

// An absent value is not a default, the opposite of toggle_value, where absent means on.
bool is_default_value(const std::optional<std::string>& value) {
  return value == "true" || value == "on" || value == "1";
}

// The numbering id and level sit one element deeper, in "numPr", so both depths count. The holder
// must stand directly around "pPr", which keeps defaults and styles apart.
bool in_paragraph_properties(std::span<const std::string_view> open, std::string_view holder) {
  return within(open, {holder, "pPr"}) || within(open, {holder, "pPr", "numPr"});
}

std::optional<SharedText> pooled_attribute(std::string_view tag, std::string_view name, TextPool& pool) {
  auto value = attribute(tag, name);
  if (!value) return std::nullopt;
  return pool.intern(*value);
}

// The first character in upper case by the full mapping, the rest as it is.
std::string with_capital(std::string_view name) {
  if (name.empty()) return {};
  std::size_t end = 0;
  // Moves `end` past the first character, which may take several bytes, so that it is never split.
  encodings::next_code_point(name, end);
  // The full mapping can lengthen the text: "ßx" becomes "SSx".
  std::string out = encodings::unicode_uppercase(std::string(name.substr(0, end)));
  out += name.substr(end);
  return out;
}

// The level text with each "%" and digit 1 to 9 written as that level's number; none when it
// would be longer than `limit` bytes.
std::optional<std::string> expanded_level_text(std::string_view pattern,
                                               const std::map<std::uint8_t, WordNumbering::Stated>& levels,
                                               const std::array<std::uint32_t, 9>& starts, std::uint64_t limit) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // With starts 1 and 3, both decimal, "%1.%2)" gives "1.3)". Only one digit is read, so "%10"
    // is the first level's number followed by "0"; a "%" without such a digit is copied as it is.
    if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      const auto level = static_cast<std::uint8_t>(pattern[i + 1] - '1');
      // The format comes from the level referred to, not from the level whose text this is, so one
      // marker can mix formats.
      const auto found = levels.find(level);
      const std::string_view format = found != levels.end() && found->second.num_fmt
                                          ? found->second.num_fmt->view()
                                          : default_number_format;
      out += list_number(starts[level], format);
      ++i;
    } else {
      out += c;
    }
    // Checked after every step, so a long pattern stops soon after it passes the limit.
    if (out.size() > limit) return std::nullopt;
  }
  return out;
}

}  // namespace

// Uses just the fields that equality compares, so equal keys hash alike. Multiplying between
// starts makes their order count: 1 then 2 hashes differently from 2 then 1 in general.
std::size_t WordNumbering::MarkerKeyHash::operator()(const MarkerKey& key) const noexcept {
  std::size_t seed = std::hash<const void*>{}(key.abstract) ^ (static_cast<std::size_t>(key.level) << 1);
  for (const std::uint32_t start : key.starts) seed = seed * 1'000'003 ^ start;
  return seed;
}

void WordNumbering::settle() {
  for (auto& [id, levels] : abstracts) {
    for (auto& [level, stated] : levels) {
      // Starting from zero lets settle run again after level texts have changed.
      stated.referenced = 0;
      if (!stated.lvl_text) continue;
      const std::string_view text = stated.lvl_text->view();
      // "%1.%3" sets bits 0 and 2, which is 5. The pairs accepted here must be those
      // expanded_level_text replaces; otherwise a number would be written from a start left at 0.
      // Writing i + 1 < size also copes with an empty text, where size - 1 would wrap around.
      for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9')
          stated.referenced = static_cast<std::uint16_t>(stated.referenced | (1U << (text[i + 1] - '1')));
    }
  }
}

std::optional<ListLevel> WordNumbering::level(const SharedText& num_id, std::uint8_t level, TextBudget& budget) const {
  const auto instance = instances.find(num_id);
  if (instance == instances.end()) return std::nullopt;
  const auto definition = abstracts.find(instance->second);
  if (definition == abstracts.end()) return std::nullopt;
  const auto stated = definition->second.find(level);
  if (stated == definition->second.end()) return std::nullopt;
  // A bullet has no marker text and is flagged false; a numbered level without level text also has
  // no marker but is flagged true. A missing format is not a bullet and is later written as
  // decimal.
  if (stated->second.num_fmt == bullet_format) return ListLevel{std::nullopt, false};
  if (!stated->second.lvl_text) return ListLevel{std::nullopt, true};

  // The address stands for the whole definition, so instances of one definition share a marker
  // when their starts agree. Definitions must therefore not change once markers have been made
  // from them.
  MarkerKey key{&definition->second, level, {}};
  const auto overridden = overrides.find(num_id);
  for (std::uint8_t referred = 0; referred < 9; ++referred) {
    // Starts of levels the text does not refer to stay 0 in the key, so an override there does not
    // lead to a second copy of the same marker.
    if ((stated->second.referenced & (1U << referred)) == 0) continue;
    // The instance's override goes before the definition's start, and that before 1: a definition
    // starting at 3 with an override of 5 gives 5.
    std::uint32_t start = 1;
    const auto own = definition->second.find(referred);
    if (own != definition->second.end() && own->second.start) start = *own->second.start;
    if (overridden != overrides.end())
      if (const auto restart = overridden->second.find(referred); restart != overridden->second.end())
        start = restart->second;
    key.starts[referred] = start;
  }
  // The entry is made before its text. If the budget runs out it stays empty, and later calls with
  // this key return no marker without trying again.
  auto [marker, made] = markers_.try_emplace(key);
  if (made) {
    // The remaining budget caps the expansion itself, so an oversized text is given up before it
    // is complete; take then charges the actual length.
    auto text = expanded_level_text(stated->second.lvl_text->view(), definition->second, key.starts, budget.left());
    if (text && budget.take(text->size()))
      marker->second = marker_pool_.intern(*text);
    else
      budget.exceed();
  }
  return ListLevel{marker->second, true};
}

WordStyles WordStyles::read(const std::map<std::string, std::string>& style_parts, TextPool& pool) {
  WordStyles styles;
  // The map looks up std::string keys only, so the string_view has to be converted.
  if (const auto part = style_parts.find(std::string(styles_part_name)); part != style_parts.end())
    styles.read_styles(part->second, pool);
  if (const auto part = style_parts.find(std::string(numbering_part_name)); part != style_parts.end())
    styles.read_numbering(part->second, pool);
  if (const auto part = style_parts.find(std::string(theme_key)); part != style_parts.end())
    styles.read_theme(part->second, pool);
  return styles;
}

void WordStyles::read_styles(std::string_view part, TextPool& pool) {
  // Results collect here so that a malformed part leaves the members untouched.
  WordStyles read;
  std::optional<std::pair<SharedText, WordStyle>> current;
  const bool well_formed = walk_elements(part, [&](const ElementEvent& event) {
    const auto open = event.open;
    if (!event.start) {
      // For an end tag the open names no longer include the element itself, so "styles" on top
      // means a direct child has closed. With duplicate ids the first style is kept, as
      // try_emplace does not overwrite.
      if (event.local == "style" && !open.empty() && open.back() == "styles" && current) {
        read.styles.try_emplace(std::move(current->first), std::move(current->second));
        current.reset();
      }
      return;
    }
    // A "style" at the root has no parent, and the next line would call back() on an empty span.
    if (event.local == "style" && open.empty()) return;
    if (event.local == "style" && open.back() == "styles") {
      SharedText id = pool.intern(attribute(event.tag, "styleId").value_or(std::string()));
      // Only the first paragraph style marked as default counts.
      if (attribute(event.tag, "type") == "paragraph" && is_default_value(attribute(event.tag, "default")) &&
          !read.default_paragraph_style)
        read.default_paragraph_style = id;
      current.emplace(std::move(id), WordStyle{});
      return;
    }
    // Outside a style only the document defaults are read, and the names around an element tell
    // run defaults from paragraph defaults.
    if (!current) {
      if (within(open, {"rPrDefault", "rPr"}))
        apply_word_run(read.run_defaults, event.tag, event.local, pool);
      else if (in_paragraph_properties(open, "pPrDefault"))
        apply_word_paragraph(read.paragraph_defaults, event.tag, event.local, pool);
      return;
    }
    WordStyle& style = current->second;
    if (!open.empty() && open.back() == "style") {
      if (event.local == "name") style.name = pooled_attribute(event.tag, "val", pool);
      if (event.local == "basedOn") style.based_on = pooled_attribute(event.tag, "val", pool);
    } else if (within(open, {"style", "rPr"})) {
      apply_word_run(style.run, event.tag, event.local, pool);
    } else if (in_paragraph_properties(open, "style")) {
      apply_word_paragraph(style.paragraph, event.tag, event.local, pool);
    }
  });
  // A style part that does not read counts for nothing.
  if (!well_formed) return;
  // Moved member by member, since assigning the whole struct would also replace numbering, theme
  // and the cached names.
  default_paragraph_style = std::move(read.default_paragraph_style);
  run_defaults = std::move(read.run_defaults);
  paragraph_defaults = std::move(read.paragraph_defaults);
  styles = std::move(read.styles);
}

void WordStyles::read_numbering(std::string_view part, TextPool& pool) {
  std::optional<SharedText> instance;
  std::optional<SharedText> abstract;
  std::optional<std::uint8_t> level;
  std::optional<std::uint8_t> override_level;
  // Creates the definition and the level on first use. Both optionals must hold a value, which the
  // caller checks beforehand.
  const auto stated_level = [&]() -> WordNumbering::Stated& { return numbering.abstracts[*abstract][*level]; };
  // What reads before a parser error counts.
  walk_elements(part, [&](const ElementEvent& event) {
    if (!event.start) return;
    const auto open = event.open;
    const std::string_view local = event.local;
    if (local == "num" && within(open, {"numbering"})) {
      // A "num" without a readable id empties `instance`, so its children are ignored rather than
      // credited to the previous one.
      instance = pooled_attribute(event.tag, "numId", pool);
    } else if (local == "abstractNumId" && within(open, {"num"})) {
      // For a repeated instance id the last definition wins, unlike styles, where the first does.
      if (auto value = pooled_attribute(event.tag, "val", pool); instance && value)
        numbering.instances.insert_or_assign(*instance, std::move(*value));
    } else if (local == "abstractNum" && within(open, {"numbering"})) {
      abstract = pooled_attribute(event.tag, "abstractNumId", pool);
    } else if (local == "lvl" && within(open, {"abstractNum"})) {
      // Only a "lvl" directly under "abstractNum" gets here; one inside "lvlOverride" has another
      // parent and is passed over.
      const auto value = attribute(event.tag, "ilvl");
      level = value ? parse_level(*value) : std::nullopt;
    } else if ((local == "numFmt" || local == "lvlText" || local == "start") && within(open, {"abstractNum", "lvl"})) {
      auto value = attribute(event.tag, "val");
      // Nothing is recorded without a definition id, a level that fits and a value. A start that
      // is present but not a number does get through and clears the stated one, so level falls
      // back to 1.
      if (!abstract || !level || !value) return;
      WordNumbering::Stated& stated = stated_level();
      if (local == "numFmt")
        stated.num_fmt = pool.intern(*value);
      else if (local == "lvlText")
        stated.lvl_text = pool.intern(*value);
      else
        stated.start = parse_start(*value);
    } else if (local == "lvlOverride" && within(open, {"num"})) {
      const auto value = attribute(event.tag, "ilvl");
      // Set anew at each "lvlOverride", before its "startOverride" child is seen, so a level from
      // an earlier override cannot carry over.
      override_level = value ? parse_level(*value) : std::nullopt;
    } else if (local == "startOverride" && within(open, {"num", "lvlOverride"})) {
      const auto value = attribute(event.tag, "val");
      const auto start = value ? parse_start(*value) : std::nullopt;
      if (instance && override_level && start) numbering.overrides[*instance][*override_level] = *start;
    }
  });
  // Waits for the end of the walk, when the level texts are final, and also runs when the walk
  // stopped at an error.
  numbering.settle();
}

void WordStyles::read_theme(std::string_view part, TextPool& pool) {
  walk_elements(part, [&](const ElementEvent& event) {
    if (!event.start || event.local != "latin") return;
    // The same "latin" element serves both fonts, so its parent decides which is meant; under
    // other parents it is ignored.
    const bool major = within(event.open, {"majorFont"});
    if (!major && !within(event.open, {"minorFont"})) return;
    auto typeface = attribute(event.tag, "typeface");
    // Stays empty for a missing or empty typeface, which then clears a font read earlier.
    std::optional<SharedText> font;
    if (typeface && !typeface->empty()) font = pool.intern(*typeface);
    (major ? theme.major : theme.minor) = std::move(font);
  });
}

std::vector<const WordStyle*> WordStyles::chain(const SharedText& id) const {
  std::vector<const WordStyle*> found;
  std::unordered_set<SharedText, SharedTextHash> visited;
  std::optional<SharedText> current = id;
  // The visited set ends a cycle: if A is based on B and B on A, the walk collects A and B, stops
  // at the second A and returns B, A. The pointers lead into `styles` and hold only while its
  // entries stay.
  while (current && visited.insert(*current).second && found.size() < STYLE_CHAIN_LIMIT) {
    const auto style = styles.find(*current);
    if (style == styles.end()) break;
    found.push_back(&style->second);
    current = style->second.based_on;
  }
  // The walk runs from the style up to its ancestors; reversed, a caller applying them in order
  // lets the nearer style override.
  std::reverse(found.begin(), found.end());
  return found;
}

SharedText WordStyles::shown_name(const SharedText& id) const {
  // Names are cached by id, so a style changed after its first lookup would still show the old
  // name.
  if (const auto known = shown_names_.find(id); known != shown_names_.end()) return known->second;
  const auto style = styles.find(id);
  // An unknown style and one without a name both fall back to the id. Both branches are existing
  // objects, so the reference binds without a copy.
  const SharedText& name = style != styles.end() && style->second.name ? *style->second.name : id;
  SharedText shown = shown_pool_.intern(with_capital(name.view()));
  shown_names_.emplace(id, shown);
  return shown;
}

}  // namespace quorvel::comparison::document::formatting
