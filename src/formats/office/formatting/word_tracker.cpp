/*
 * Keeps a stack of open paragraphs and one of open runs while a reader reports tags, and works out
 * the format of the innermost ones on request. start() pushes empty properties at "p" or "r" and
 * fills the top entry from the property elements that follow; end() pops it, so a format must be
 * asked for while its element is still open. Run formats are cached; paragraph formats are built
 * anew and may draw on the text budget.
 */
#include "formats/office/formatting/word_tracker.hpp"

#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document::formatting {

namespace {

constexpr std::string_view unnamed_style = "Normal";
constexpr std::uint8_t largest_level = 255;

// A numbering instance of "0" takes a paragraph out of its list.
bool removes_from_list(const SharedText& num_id) {
  return encodings::trim_unicode_white_space(num_id.view()) == "0";
}

}  // namespace

std::size_t WordTracker::KeyHash::operator()(const Key& key) const noexcept {
  // The 1 added keeps a style whose hash is 0 apart from no style.
  const std::size_t style = key.paragraph_style ? key.paragraph_style->hash() + 1 : 0;
  return style * 31 ^ RunPropertiesHash{}(key.run);
}

void WordTracker::start(std::string_view tag, std::string_view local, std::span<const std::string_view> open) {
  if (local == "p") {
    paragraphs_.emplace_back();
  } else if (local == "r") {
    runs_.emplace_back();
  } else if (within(open, {"p", "pPr"}) || within(open, {"p", "pPr", "numPr"})) {
    if (!paragraphs_.empty()) apply_word_paragraph(paragraphs_.back(), tag, local, pool_);
  } else if (within(open, {"r", "rPr"})) {
    if (!runs_.empty()) apply_word_run(runs_.back(), tag, local, pool_);
  }
}

void WordTracker::end(std::string_view local) {
  if (local == "p" && !paragraphs_.empty()) paragraphs_.pop_back();
  if (local == "r" && !runs_.empty()) runs_.pop_back();
}

RunFormat WordTracker::run_format() {
  Key key{paragraphs_.empty() ? std::nullopt : paragraphs_.back().style, runs_.empty() ? RunProperties{} : runs_.back()};
  if (const auto cached = run_formats_.find(key); cached != run_formats_.end()) return cached->second;
  RunProperties properties = styles_.run_defaults;
  const std::optional<SharedText>& paragraph_style = key.paragraph_style ? key.paragraph_style : styles_.default_paragraph_style;
  // Later overlays win and chains list ancestors first, so this order decides the result: bold
  // from a paragraph style gives way to the run's own "b" of 0.
  if (paragraph_style)
    for (const WordStyle* style : styles_.chain(*paragraph_style)) properties.overlay(style->run);
  if (key.run.style)
    for (const WordStyle* style : styles_.chain(*key.run.style)) properties.overlay(style->run);
  properties.overlay(key.run);
  RunFormat format = properties.resolve(styles_.theme, true);
  // The key may be moved only now, because paragraph_style can refer into it.
  run_formats_.emplace(std::move(key), format);
  return format;
}

ParagraphFormat WordTracker::paragraph() {
  static const ParagraphProperties unstated;
  const ParagraphProperties& own = paragraphs_.empty() ? unstated : paragraphs_.back();
  const std::optional<SharedText>& style_id = own.style ? own.style : styles_.default_paragraph_style;
  ParagraphFormat format;
  format.default_style = !style_id || (styles_.default_paragraph_style && *styles_.default_paragraph_style == *style_id);

  ParagraphProperties merged = styles_.paragraph_defaults;
  if (style_id) {
    for (const WordStyle* style : styles_.chain(*style_id)) {
      if (style->paragraph.alignment) merged.alignment = style->paragraph.alignment;
      if (style->paragraph.num_id) merged.num_id = style->paragraph.num_id;
      if (style->paragraph.level) merged.level = style->paragraph.level;
    }
  }
  format.alignment = own.alignment.value_or(merged.alignment.value_or(ALIGN_START));
  // List id and level fall back separately: a paragraph may name its own list and still take the
  // level from its style.
  const std::optional<SharedText>& num_id = own.num_id ? own.num_id : merged.num_id;
  const std::uint8_t level = own.level.value_or(merged.level.value_or(0));
  if (num_id && !removes_from_list(*num_id)) {
    ListItem item;
    if (const auto found = styles_.numbering.level(*num_id, level, budget_)) {
      item.number = found->number;
      item.numbered = found->numbered;
    } else {
      item.numbered = true;
    }
    // Levels count from 0 in the document and from 1 here. 255 stays as it is, since 256 would
    // wrap to 0.
    item.level = level == largest_level ? level : static_cast<std::uint8_t>(level + 1);
    format.list = std::move(item);
  }
  format.style = style_id ? styles_.shown_name(*style_id) : pool_.intern(unnamed_style);
  return format;
}

}  // namespace quorvel::comparison::document::formatting
