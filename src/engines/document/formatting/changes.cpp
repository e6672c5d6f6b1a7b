/*
 * Turns single formatting changes into English phrases and packs them into line differences. The
 * factories fill the fields that belong to a change's kind and leave the others at neutral values,
 * which describe, equality and the hash rely on. Phrases from describe go into passages,
 * passage_text joins those of one passage, and formatting_difference joins the passages into a
 * summary behind a label. Text taken from a document is cut by characters, not bytes, so UTF-8
 * sequences stay whole.
 */
#include "engines/document/formatting/changes.hpp"

#include <fmt/format.h>

#include "formats/office/formatting/word_properties.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document::formatting {

namespace {

constexpr std::string_view arrow = " \u2192 ";
constexpr std::string_view ellipsis = "\u2026";
constexpr std::size_t longest_preview = 160;
// The position is the alignment number, so the order must match the numbers stored in a change: 0
// is left and 3 is justified.
constexpr std::array<std::string_view, 4> alignment_names{"left", "centered", "right", "justified"};

// A number past the table reads as "left" instead of indexing out of bounds.
std::string_view alignment_name(std::uint32_t alignment) {
  return alignment < alignment_names.size() ? alignment_names[alignment] : alignment_names[0];
}

// The first `count` characters of a text.
std::string_view leading_characters(std::string_view text, std::size_t count) {
  // The position moves one code point at a time, so the cut never lands inside a sequence that
  // decodes properly. The result points into the given text and must not outlive it.
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) encodings::next_code_point(text, pos);
  return text.substr(0, pos);
}

// A value of exactly the limit is returned unchanged. A longer one gives up one character for the
// ellipsis: 200 letters become 159 and "…", 160 characters in all. White space before the cut is
// trimmed, so the result can be shorter still.
std::string shown(std::string_view value) {
  const std::string_view head = leading_characters(value, LONGEST_SHOWN_VALUE);
  if (head.size() == value.size()) return std::string(value);
  std::string out(encodings::trim_unicode_white_space_end(leading_characters(value, LONGEST_SHOWN_VALUE - 1)));
  out += ellipsis;
  return out;
}

// Sizes are counted in half points, so an odd number ends in .5: 21 gives "10.5" and 24 gives
// "12".
std::string size_text(std::uint32_t half_points) {
  if (half_points % 2 == 0) return fmt::format("{}", half_points / 2);
  return fmt::format("{}.5", half_points / 2);
}

// The match is case-sensitive: "auto" reads as automatic, while "AUTO" is treated like any other
// value and becomes "#AUTO".
std::string colour_text(const SharedText& colour) {
  if (colour.view() == "auto") return "automatic";
  return "#" + shown(colour.view());
}

std::string_view kind_word(const ListItem& item) { return item.numbered ? "numbered" : "bulleted"; }

// The unit follows the new value alone, as in "font size 10.5 → 12 pt".
std::string changed_to(std::string_view what, std::string_view old_value, std::string_view new_value,
                       std::string_view unit = {}) {
  std::string out(what);
  out += ' ';
  out += old_value;
  out += arrow;
  out += new_value;
  out += unit;
  return out;
}

// The new side is looked at first, so a missing new item means "no longer a list item" whatever
// the old side holds. Past both early returns, the two items exist.
void list_phrases(const Change& change, std::vector<std::string>& out) {
  if (!change.new_list) {
    out.emplace_back("no longer a list item");
    return;
  }
  const ListItem& now = *change.new_list;
  if (!change.old_list) {
    out.push_back(fmt::format("made a {} list item at level {}", kind_word(now), now.level));
    return;
  }
  const ListItem& was = *change.old_list;
  if (was.numbered != now.numbered) out.push_back(fmt::format("{} list \u2192 {} list", kind_word(was), kind_word(now)));
  if (was.level != now.level) out.push_back(fmt::format("list level {} \u2192 {}", was.level, now.level));
  // Numbering is reported just for two numbered items on the same level, since a move to another
  // level would be expected to alter the number as well. From level 1 "1." to level 2 "a)" gives
  // the level phrase alone, and two equal items give no phrase.
  if (was.numbered && now.numbered && was.number && now.number && *was.number != *now.number && was.level == now.level)
    out.push_back(changed_to("numbering", shown(was.number->view()), shown(now.number->view())));
}

std::string flag_phrase(bool now, std::string_view made, std::string_view word) {
  return now ? std::string(made) : fmt::format("no longer {}", word);
}

// The old seed feeds into the result, so the order of the calls matters: the same two values
// swapped between old and new normally give another hash.
void mix(std::size_t& seed, std::size_t value) noexcept { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

// Zero stands for no item, and the added 1 keeps a present item apart from it. The numbered flag
// sits above the low eight bits, so a numbered item at level 1 starts from 256 | 1 = 257.
std::size_t list_hash(const std::optional<ListItem>& item) noexcept {
  if (!item) return 0;
  std::size_t seed = (static_cast<std::size_t>(item->numbered) << 8) | item->level;
  mix(seed, item->number ? item->number->hash() + 1 : 0);
  return seed + 1;
}

}  // namespace

// The factories fill the struct by position: kind, both texts, both numbers, both list items. If
// the fields are reordered in the header, every factory here has to follow.
Change Change::style(SharedText old_name, SharedText new_name) {
  return Change{Kind::Style, std::move(old_name), std::move(new_name), 0, 0, std::nullopt, std::nullopt};
}
Change Change::alignment(std::uint8_t old_alignment, std::uint8_t new_alignment) {
  return Change{Kind::Alignment, std::nullopt, std::nullopt, old_alignment, new_alignment, std::nullopt, std::nullopt};
}
Change Change::list(std::optional<ListItem> old_item, std::optional<ListItem> new_item) {
  return Change{Kind::List, std::nullopt, std::nullopt, 0, 0, std::move(old_item), std::move(new_item)};
}
// The old number stays 0 even when the flag is switched off, so two changes with the same kind and
// new value compare equal.
Change Change::flag(Kind kind, bool new_value) {
  return Change{kind, std::nullopt, std::nullopt, 0, new_value ? 1U : 0U, std::nullopt, std::nullopt};
}
Change Change::vertical(VerticalPosition old_position, VerticalPosition new_position) {
  return Change{Kind::Vertical, std::nullopt, std::nullopt, static_cast<std::uint32_t>(old_position),
                static_cast<std::uint32_t>(new_position), std::nullopt, std::nullopt};
}
Change Change::font_name(SharedText old_name, SharedText new_name) {
  return Change{Kind::FontName, std::move(old_name), std::move(new_name), 0, 0, std::nullopt, std::nullopt};
}
Change Change::size(std::uint32_t old_size, std::uint32_t new_size) {
  return Change{Kind::Size, std::nullopt, std::nullopt, old_size, new_size, std::nullopt, std::nullopt};
}
Change Change::color(SharedText old_colour, SharedText new_colour) {
  return Change{Kind::Color, std::move(old_colour), std::move(new_colour), 0, 0, std::nullopt, std::nullopt};
}
Change Change::highlight(std::optional<SharedText> old_colour, std::optional<SharedText> new_colour) {
  return Change{Kind::Highlight, std::move(old_colour), std::move(new_colour), 0, 0, std::nullopt, std::nullopt};
}

// Style, FontName and Color read both texts without a check, so both must be set; their factories
// ensure this by taking plain values rather than optionals. A change built by hand has to keep the
// same rule.
std::vector<std::string> Change::describe() const {
  std::vector<std::string> out;
  const bool now = new_number != 0;
  switch (kind) {
    case Kind::Style: out.push_back(changed_to("style", shown(old_text->view()), shown(new_text->view()))); break;
    case Kind::Alignment:
      out.push_back(changed_to("alignment", alignment_name(old_number), alignment_name(new_number)));
      break;
    case Kind::List: list_phrases(*this, out); break;
    case Kind::Bold: out.push_back(flag_phrase(now, "made bold", "bold")); break;
    case Kind::Italic: out.push_back(flag_phrase(now, "made italic", "italic")); break;
    case Kind::Underline: out.push_back(flag_phrase(now, "underlined", "underlined")); break;
    case Kind::Strike: out.push_back(flag_phrase(now, "struck through", "struck through")); break;
    case Kind::Vertical:
      // The new position decides the phrase, so subscript to superscript reads "made superscript"
      // with no word about the old state. The old position is consulted only when the new one is
      // neither of the two.
      if (new_number == static_cast<std::uint32_t>(VerticalPosition::Superscript))
        out.emplace_back("made superscript");
      else if (new_number == static_cast<std::uint32_t>(VerticalPosition::Subscript))
        out.emplace_back("made subscript");
      else
        out.emplace_back(old_number == static_cast<std::uint32_t>(VerticalPosition::Superscript) ? "no longer superscript"
                                                                                                   : "no longer subscript");
      break;
    case Kind::FontName: out.push_back(changed_to("font", shown(old_text->view()), shown(new_text->view()))); break;
    case Kind::Size: out.push_back(changed_to("font size", size_text(old_number), size_text(new_number), " pt")); break;
    case Kind::Color: out.push_back(changed_to("color", colour_text(*old_text), colour_text(*new_text))); break;
    case Kind::Highlight:
      // A missing new colour is tested first, so the old colour is never named in the phrase.
      if (!new_text)
        out.emplace_back("no longer highlighted");
      else if (!old_text)
        out.push_back("highlighted " + shown(highlight_name(new_text->view())));
      else
        out.push_back("highlight changed to " + shown(highlight_name(new_text->view())));
      break;
  }
  return out;
}

// The fields that equality compares all go into the hash, so equal changes hash alike. A field
// added to the struct should be mixed in here too, or changes that differ in it alone will
// collide.
std::size_t ChangeHash::operator()(const Change& change) const noexcept {
  std::size_t seed = static_cast<std::size_t>(change.kind);
  mix(seed, change.old_text ? change.old_text->hash() + 1 : 0);
  mix(seed, change.new_text ? change.new_text->hash() + 1 : 0);
  // Both 32-bit numbers share one word, the old one in the upper half, which needs a 64-bit
  // size_t.
  mix(seed, (static_cast<std::size_t>(change.old_number) << 32) | change.new_number);
  mix(seed, list_hash(change.old_list));
  mix(seed, list_hash(change.new_list));
  return seed;
}

std::vector<std::string> describe_all(std::span<const Change> changes) {
  std::vector<std::string> out;
  for (const Change& change : changes) {
    auto phrases = change.describe();
    // The phrases are moved out of a temporary vector that ends with this pass; a list change may
    // contribute none.
    out.insert(out.end(), std::make_move_iterator(phrases.begin()), std::make_move_iterator(phrases.end()));
  }
  return out;
}

std::string passage_text(const domain::FormattedPassage& passage) {
  const auto& changes = passage.changes;
  std::string phrase;
  if (changes.size() == 1) {
    phrase = changes.front();
  } else if (changes.size() == 2) {
    phrase = changes[0] + " and " + changes[1];
  } else if (changes.size() > 2) {
    // The loop stops before the last phrase, which is joined after it with ", and": "a", "b", "c"
    // become "a, b, and c".
    for (std::size_t i = 0; i + 1 < changes.size(); ++i) {
      if (i > 0) phrase += ", ";
      phrase += changes[i];
    }
    phrase += ", and " + changes.back();
  }
  if (!passage.text) return phrase;
  // The space after the closing quote is there even without changes, so "x" with none gives the
  // quoted x and a trailing space.
  return "\"" + *passage.text + "\" " + phrase;
}

domain::LineDifference formatting_difference(std::size_t left_index, std::size_t right_index,
                                             std::span<const Line> left_lines, std::span<const Line> right_lines,
                                             std::string label, std::span<const domain::FormattedPassage> passages) {
  domain::LineDifference difference;
  difference.change_type = domain::LineChangeType::Changed;
  // Indices count from 0 and line numbers from 1. Both indices must lie inside their lists, as
  // they are used below without a check.
  difference.left_line = left_index + 1;
  difference.right_line = right_index + 1;
  difference.left_preview = std::string(leading_characters(left_lines[left_index].text, longest_preview));
  difference.right_preview = std::string(leading_characters(right_lines[right_index].text, longest_preview));
  std::string joined;
  for (std::size_t i = 0; i < passages.size(); ++i) {
    if (i > 0) joined += "; ";
    joined += passage_text(passages[i]);
  }
  difference.summary = label + ": " + joined;
  // The label is moved only now because the summary above still needed its text.
  difference.location = std::move(label);
  return difference;
}

}  // namespace quorvel::comparison::document::formatting
