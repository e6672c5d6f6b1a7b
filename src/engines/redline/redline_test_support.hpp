#pragma once

// Reading a written Word package back, for tests and the fuzz target: the parts through our ZIP
// reader, the document through our XML pull reader, and the paragraphs a word processor shows
// when every revision is accepted or every one rejected.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/encodings/utf8.hpp"
#include "formats/archive/zip/archive.hpp"
#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"

namespace quorvel::redline::testing {

// Every part of the package by name, in archive order.
inline std::expected<std::vector<std::pair<std::string, std::string>>, std::string> package_parts(
    std::string_view bytes) {
  auto archive = comparison::zip::Archive::open_bytes(bytes);
  if (!archive) return std::unexpected(archive.error().text);
  std::vector<std::pair<std::string, std::string>> parts;
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    auto content = archive->read(i);
    if (!content) return std::unexpected(content.error());
    parts.emplace_back(archive->entries()[i].name, std::move(*content));
  }
  return parts;
}

// Whether the part reads as one well-formed element (with what comes before it) to the end.
inline std::expected<void, std::string> well_formed(std::string_view xml) {
  comparison::xml::pull::Reader reader(xml);
  int roots = 0;
  while (true) {
    auto event = reader.next();
    if (!event) return std::unexpected(event.error().description());
    if (event->kind == comparison::xml::pull::EventKind::end_of_input) break;
    if (event->kind == comparison::xml::pull::EventKind::reference &&
        !comparison::xml::pull::predefined_entity(event->content) &&
        !comparison::xml::pull::character_reference(event->content))
      return std::unexpected("unknown reference " + std::string(event->content));
    if ((event->kind == comparison::xml::pull::EventKind::start ||
         event->kind == comparison::xml::pull::EventKind::empty) &&
        reader.open_elements().size() <= (event->kind == comparison::xml::pull::EventKind::start ? 1u : 0u))
      ++roots;
  }
  if (roots != 1) return std::unexpected("not one root element");
  if (!encodings::is_valid_utf8(xml)) return std::unexpected(std::string("not UTF-8"));
  return {};
}

// The paragraphs of word/document.xml with every revision accepted (or every one rejected): a
// paragraph whose mark is removed joins the next one; it holds nothing else by then.
inline std::expected<std::vector<std::string>, std::string> resolved_paragraphs(std::string_view xml, bool accept) {
  using comparison::xml::pull::EventKind;
  comparison::xml::pull::Reader reader(xml);
  std::vector<std::string> out;
  std::string paragraph;
  std::string carried;  // text of paragraphs whose mark went away
  bool in_paragraph = false;
  bool mark_removed = false;
  bool in_properties = false;
  std::string revision;  // "del" or "ins" while inside one
  std::string text_element;
  const auto kept = [&] { return revision.empty() || (revision == "ins") == accept; };
  while (true) {
    auto event = reader.next();
    if (!event) return std::unexpected(event.error().description());
    if (event->kind == EventKind::end_of_input) break;
    const std::string_view name =
        event->kind == EventKind::end ? event->name : comparison::xml::pull::tag_name(event->content);
    switch (event->kind) {
      case EventKind::start:
        if (name == "w:p") {
          in_paragraph = true;
          mark_removed = false;
          paragraph = std::move(carried);
          carried.clear();
        } else if (name == "w:pPr") {
          in_properties = true;
        } else if ((name == "w:del" || name == "w:ins") && !in_properties) {
          revision = std::string(name.substr(2));
        } else if (name == "w:t" || name == "w:delText") {
          text_element = std::string(name);
          if ((name == "w:delText") != (revision == "del")) return std::unexpected(std::string("text element out of place"));
        }
        break;
      case EventKind::empty:
        if (in_properties && (name == "w:del" || name == "w:ins")) mark_removed = (name == "w:ins") != accept;
        if (name == "w:tab" && kept()) paragraph += '\t';
        break;
      case EventKind::text:
        if (!text_element.empty() && kept()) paragraph += event->content;
        break;
      case EventKind::reference:
        if (!text_element.empty() && kept()) {
          if (auto c = comparison::xml::pull::predefined_entity(event->content)) paragraph += *c;
          else if (auto cp = comparison::xml::pull::character_reference(event->content)) encodings::append_utf8(paragraph, *cp);
        }
        break;
      case EventKind::end:
        if (name == "w:p") {
          in_paragraph = false;
          if (mark_removed) {
            carried = std::move(paragraph);
          } else {
            out.push_back(std::move(paragraph));
          }
          paragraph.clear();
        } else if (name == "w:pPr") {
          in_properties = false;
        } else if (name == "w:del" || name == "w:ins") {
          revision.clear();
        } else if (name == "w:t" || name == "w:delText") {
          text_element.clear();
        }
        break;
      default:
        break;
    }
  }
  if (in_paragraph) return std::unexpected(std::string("unclosed paragraph"));
  if (!carried.empty()) out.push_back(std::move(carried));
  return out;
}

// A paragraph as the document carries it: invalid UTF-8 as U+FFFD, the characters XML cannot
// carry dropped.
inline std::string carried_text(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = encodings::next_code_point(text, pos);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) continue;
    encodings::append_utf8(out, c);
  }
  return out;
}

}  // namespace quorvel::redline::testing
