/*
 * Finds the text that Word shows in capitals and rewrites it in upper case inside the XML.
 * CapsStyles::read first turns the styles part into a map of caps switches and based-on links,
 * plus the document default. in_capitals then walks a document part, settles the switch for each
 * piece of text from the run outwards, and notes byte ranges to replace. Both walks keep a stack
 * of open element names, because the same caps element means different things under different
 * parents.
 */
#include "formats/office/word_caps/word_caps.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::document::word_caps {

namespace pull = xml::pull;

namespace {

// Drops the namespace prefix, so "w:caps" and "caps" are treated alike.
std::string_view local_name(std::string_view qualified) noexcept {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The first attribute with this local name, its value as written.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view local) {
  pull::Attributes attributes(tag);
  while (auto a = attributes.next()) {
    // A malformed attribute ends the search with the same result as a missing one.
    if (!*a) return std::nullopt;
    if (local_name((*a)->name) == local) return (*a)->value;
  }
  return std::nullopt;
}

bool is_open(const std::vector<std::string_view>& stack, std::string_view local) {
  return std::find(stack.begin(), stack.end(), local) != stack.end();
}

// Callers test this before pushing the current element, so the top of the stack is still its
// parent.
bool parent_is(const std::vector<std::string_view>& stack, std::string_view local) {
  return !stack.empty() && stack.back() == local;
}

// On is sticky: caps off followed by smallCaps on gives On, in either order. Off results when no
// property seen so far was on.
Switch combined(Switch was, bool on) { return was == Switch::On || on ? Switch::On : Switch::Off; }

std::string upper_case(std::string_view text) {
  return encodings::unicode_uppercase(encodings::is_valid_utf8(text) ? std::string(text) : encodings::lossy_utf8(text));
}

}  // namespace

bool switched_on(const std::optional<std::string_view>& value) noexcept {
  if (!value) return true;
  return *value != "0" && *value != "off" && *value != "none" && *value != "false";
}

CapsStyles CapsStyles::read(std::string_view styles) {
  CapsStyles result;
  std::optional<std::pair<std::string, Style>> current;
  std::vector<std::string_view> stack;
  pull::Reader reader(styles);
  for (;;) {
    auto event = reader.next();
    // A style still open when parsing fails is left out, since styles are stored at their end tag.
    if (!event || event->kind == pull::EventKind::end_of_input) return result;
    if (event->kind == pull::EventKind::end) {
      const std::string_view popped = stack.empty() ? std::string_view{} : stack.back();
      if (!stack.empty()) stack.pop_back();
      if (popped == "style" && current) {
        // A repeated style id replaces the earlier entry.
        result.styles_.insert_or_assign(std::move(current->first), std::move(current->second));
        current.reset();
      }
      continue;
    }
    if (event->kind != pull::EventKind::start && event->kind != pull::EventKind::empty) continue;
    const std::string_view local = local_name(event->name);
    if (local == "style") {
      current.emplace(std::string(attribute(event->content, "styleId").value_or(std::string_view{})), Style{});
    } else if (local == "basedOn" && current) {
      const auto value = attribute(event->content, "val");
      current->second.based_on = value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
    } else if ((local == "caps" || local == "smallCaps") && parent_is(stack, "rPr")) {
      const bool on = switched_on(attribute(event->content, "val"));
      // Properties inside pPr format the paragraph mark, not the style's text, so they are
      // skipped. Outside a style, caps counts only under rPrDefault.
      if (current && !is_open(stack, "pPr"))
        current->second.caps = combined(current->second.caps, on);
      else if (!current && is_open(stack, "rPrDefault"))
        result.default_ = on ? Switch::On : Switch::Off;
    }
    // Self-closing elements are not pushed, as no end event would pop them.
    if (event->kind == pull::EventKind::start) stack.push_back(local);
  }
}

Switch CapsStyles::caps(std::string_view id) const {
  std::string key(id);
  // The nearest explicit switch wins, and Off stops the walk just as On does. The style itself
  // counts as the first of the 32 lookups, so a switch 31 links up is found and one 32 links up is
  // not.
  for (std::size_t looked = 0; looked < CHAIN_LIMIT; ++looked) {
    const auto found = styles_.find(key);
    if (found == styles_.end()) return Switch::Unset;
    if (found->second.caps != Switch::Unset) return found->second.caps;
    if (!found->second.based_on) return Switch::Unset;
    key = *found->second.based_on;
  }
  return Switch::Unset;
}

std::string in_capitals(std::string_view part, const CapsStyles& styles) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::vector<std::string_view> stack;
  std::optional<std::string> paragraph_style;
  std::optional<std::string> run_style;
  Switch run = Switch::Unset;
  pull::Reader reader(part);
  for (;;) {
    auto event = reader.next();
    if (!event || event->kind == pull::EventKind::end_of_input) break;
    switch (event->kind) {
      case pull::EventKind::start:
      case pull::EventKind::empty: {
        const std::string_view local = local_name(event->name);
        if (local == "p") {
          paragraph_style.reset();
        } else if (local == "r") {
          // Clears what the previous run set. Text is judged when it is reached, so a run's
          // properties must come before its text.
          run = Switch::Unset;
          run_style.reset();
        } else if ((local == "caps" || local == "smallCaps") && parent_is(stack, "rPr") && !is_open(stack, "pPr")) {
          run = combined(run, switched_on(attribute(event->content, "val")));
        } else if (local == "rStyle" && parent_is(stack, "rPr") && !is_open(stack, "pPr")) {
          const auto value = attribute(event->content, "val");
          run_style = value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
        } else if (local == "pStyle" && parent_is(stack, "pPr")) {
          const auto value = attribute(event->content, "val");
          paragraph_style = value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
        }
        if (event->kind == pull::EventKind::start) stack.push_back(local);
        break;
      }
      case pull::EventKind::end:
        if (!stack.empty()) stack.pop_back();
        break;
      case pull::EventKind::text: {
        // Only text directly inside a t element is changed; field codes (instrText) and deleted
        // text (delText) keep their case.
        if (!parent_is(stack, "t")) break;
        // Run, character style, paragraph style, document default: the first that is not Unset
        // decides, so an explicit Off on the run overrides a style that is On.
        Switch shown = run;
        if (shown == Switch::Unset && run_style) shown = styles.caps(*run_style);
        if (shown == Switch::Unset && paragraph_style) shown = styles.caps(*paragraph_style);
        if (shown == Switch::Unset) shown = styles.document_default();
        if (shown == Switch::On) ranges.emplace_back(event->begin, event->end);
        break;
      }
      default: break;
    }
  }
  if (ranges.empty()) return std::string(part);
  std::string out;
  out.reserve(part.size() + part.size() / 16);
  std::size_t copied = 0;
  // Offsets refer to the original part, so replacements of a different length do not shift later
  // ranges. The reader moves forward, which keeps the ranges ascending and begin - copied from
  // wrapping below zero.
  for (const auto& [begin, end] : ranges) {
    out.append(part.substr(copied, begin - copied));
    out += upper_case(part.substr(begin, end - begin));
    copied = end;
  }
  out.append(part.substr(copied));
  return out;
}

}  // namespace quorvel::comparison::document::word_caps
