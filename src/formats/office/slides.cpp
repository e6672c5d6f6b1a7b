/*
 * Turns presentations into text blocks, one per slide. For PowerPoint, the slide's own text comes
 * first, and its relationship part then leads to the notes, comments, links and pictures, appended
 * in that order. For OpenDocument, one pass over the XML collects the names of hidden styles and a
 * second follows the pages, recording byte offsets that page_text cuts out once a page closes.
 * Both ways end in the same heading helpers, so hidden slides are marked alike.
 */
#include "formats/office/slides.hpp"

#include <algorithm>
#include <vector>

#include "base/document/lines.hpp"
#include "formats/office/pictures.hpp"
#include "formats/office/xml_text.hpp"
#include "formats/xml/pull/reader.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document {

namespace pull = xml::pull;

namespace {

// `target` stays empty when the attribute is absent, so users of this type test it before reading
// it; an absent type is simply an empty string.
struct Relationship {
  std::string type;
  std::optional<std::string> target;
};

// Keeps document order, which decides which notes slide is taken and in what order comment parts
// are read.
std::vector<Relationship> relationships_of(std::string_view rels) {
  std::vector<Relationship> out;
  for (const XmlAttributeList& attributes : xml_elements_attributes(rels, "Relationship")) {
    Relationship relationship;
    for (const auto& [key, value] : attributes) {
      if (key == "Type") relationship.type = value;
      if (key == "Target") relationship.target = value;
    }
    out.push_back(std::move(relationship));
  }
  return out;
}

// The line feed goes before a line, not after it, so the body never gains a trailing one and the
// first line of an empty body gets none.
void add_line(std::string& body, std::string_view prefix, std::string_view line) {
  if (!body.empty()) body.push_back('\n');
  body.append(prefix).append(line);
}

// The pointer refers into the map and stays valid only while that entry does; null means there is
// no such part.
const std::string* side_part(const std::unordered_map<std::string, std::string>& side_parts, const std::string& name) {
  auto found = side_parts.find(name);
  return found == side_parts.end() ? nullptr : &found->second;
}

// The body placeholder shapes of a notes slide, read as text.
std::string notes_text(std::string_view notes) {
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  while (true) {
    std::size_t start = notes.find("<p:sp>", pos);
    if (start == std::string_view::npos) start = notes.find("<p:sp ", pos);
    if (start == std::string_view::npos) break;
    const std::size_t close = notes.find("</p:sp>", start);
    // 7 is the length of "</p:sp>". An unclosed shape runs to the end of the part, which also ends
    // the loop.
    const std::size_t end = close == std::string_view::npos ? notes.size() : close + 7;
    const std::string_view shape = notes.substr(start, end - start);
    pos = end;
    // A cheap test that spares most of the parsing. It is not enough alone, since "body" also
    // occurs in tags such as a:bodyPr and in plain text, so the type of the ph element decides
    // below.
    if (shape.find("body") == std::string_view::npos) continue;
    bool body = false;
    for (const XmlAttributeList& attributes : xml_elements_attributes(shape, "ph"))
      for (const auto& [key, value] : attributes) body = body || (key == "type" && value == "body");
    if (!body) continue;
    std::string text = extract_xml_text_within(shape);
    if (!text.empty()) pieces.push_back(std::move(text));
  }
  std::string joined;
  for (const std::string& piece : pieces) {
    if (!joined.empty()) joined.push_back('\n');
    joined += piece;
  }
  return joined;
}

// Gives each line of the notes its own prefix. "a\n\nb\n" makes three lines, the middle one empty;
// the final line feed adds no fourth.
void add_notes(std::string& body, std::string_view notes) {
  std::size_t start = 0;
  while (start < notes.size()) {
    std::size_t end = notes.find('\n', start);
    if (end == std::string_view::npos) end = notes.size();
    std::string_view line = notes.substr(start, end - start);
    // A carriage return is dropped only as part of a line end; one at the very end of the notes is
    // kept.
    if (end < notes.size() && line.ends_with('\r')) line.remove_suffix(1);
    add_line(body, NOTES_PREFIX, line);
    start = end + 1;
  }
}

void add_comments(std::string& body, std::string_view part) {
  std::size_t pos = 0;
  while (auto found = slide_comments::find_comment(part, pos)) {
    // The prefix already holds its colon, so "p188:" gives "</p188:cm>" and an empty prefix gives
    // "</cm>".
    const std::string closing = "</" + std::string(found->prefix) + "cm>";
    const std::size_t close = part.find(closing, found->begin);
    const std::size_t end = close == std::string_view::npos ? part.size() : close + closing.size();
    // Collapsing the white space keeps a comment that spans several lines on one output line, so
    // one prefix is enough for it.
    const std::string comment = collapse_white_space(extract_xml_text_within(part.substr(found->begin, end - found->begin)));
    if (!comment.empty()) add_line(body, COMMENT_PREFIX, comment);
    pos = end;
  }
}

// Reads only the text of the first "<p:sld" tag. The match is literal: a double-quoted value after
// one space, so show='0' or a root with another prefix counts as visible.
bool is_hidden_root(std::string_view xml) {
  const std::size_t start = xml.find("<p:sld");
  if (start == std::string_view::npos) return false;
  const std::size_t close = xml.find('>', start);
  const std::string_view tag = xml.substr(start, close == std::string_view::npos ? std::string_view::npos : close - start);
  return tag.find(" show=\"0\"") != std::string_view::npos || tag.find(" show=\"false\"") != std::string_view::npos;
}

std::string header(bool hidden) {
  std::string out(SLIDE_LINE);
  if (hidden) out.append("\n").append(HIDDEN_SLIDE_LINE);
  return out;
}

// An empty body adds no line feed, so a slide without text is just its heading lines and leaves no
// blank line when slides are joined.
std::string slide(bool hidden, std::string_view body) {
  std::string out = header(hidden);
  if (!body.empty()) out.append("\n").append(body);
  return out;
}

// End events carry their name separately, while for the others it is taken from the content. The
// result means something only for tags, so callers test the event kind as well.
std::string_view event_local(const pull::Event& event) {
  return local_name(event.kind == pull::EventKind::end ? event.name : pull::tag_name(event.content));
}

bool is_element_tag(const pull::Event& event) { return event.kind == pull::EventKind::start || event.kind == pull::EventKind::empty; }

// `current` holds the name of the style being read, so page properties outside a named style are
// ignored. Reading stops at the first page, and a reader error also ends it with the names found
// so far.
std::unordered_set<std::string> hidden_styles(std::string_view xml) {
  std::unordered_set<std::string> hidden;
  std::optional<std::string> current;
  pull::Reader reader(xml);
  while (true) {
    auto event = reader.next();
    if (!event || event->kind == pull::EventKind::end_of_input) break;
    const std::string_view local = event_local(*event);
    if (is_element_tag(*event)) {
      if (local == "page") break;
      if (local == "style") current = xml_attribute_by_local_name(event->content, "name");
      if (local == "drawing-page-properties" && current &&
          xml_attribute_by_local_name(event->content, "visibility") == "hidden")
        hidden.insert(*current);
    } else if (event->kind == pull::EventKind::end && local == "style") {
      current.reset();
    }
  }
  return hidden;
}

// A page can be hidden through its style or by a visibility attribute of its own. An absent
// attribute compares unequal to "hidden", so it leaves the page visible.
bool hidden_page(std::string_view tag, const std::unordered_set<std::string>& hidden) {
  if (auto style = xml_attribute_by_local_name(tag, "style-name"); style && hidden.contains(*style)) return true;
  return xml_attribute_by_local_name(tag, "visibility") == "hidden";
}

// Offsets count bytes in the XML being read. `depth` is the number of open elements with the page
// itself as 1, and `notes` holds ranges in document order that do not overlap, because notes
// nested in open notes are not recorded.
struct OpenPage {
  std::size_t begin = 0;
  bool hidden = false;
  std::size_t depth = 1;
  std::vector<std::pair<std::size_t, std::size_t>> notes;
  std::optional<std::pair<std::size_t, std::size_t>> open_notes;  // start offset and depth
};

// With a page from 100 to 400 and notes at 200 to 300, `outside` is 100 to 200 followed by 300 to
// 400. Text placed after the notes element therefore still comes before the notes lines. The loop
// relies on the ranges being sorted.
std::string page_text(std::string_view xml, const OpenPage& page, std::size_t end) {
  std::string outside;
  std::size_t pos = page.begin;
  for (const auto& [from, to] : page.notes) {
    outside.append(xml.substr(pos, from - pos));
    pos = to;
  }
  outside.append(xml.substr(pos, end - pos));
  std::string body = extract_xml_text_within(outside);
  for (const auto& [from, to] : page.notes) add_notes(body, extract_xml_text_within(xml.substr(from, to - from)));
  return slide(page.hidden, body);
}

}  // namespace

// "../notesSlides/n.xml" first becomes "ppt/slides/../notesSlides/n.xml" and then
// "ppt/notesSlides/n.xml". The result has to match the entry names used as keys of the side parts.
std::string resolve_slide_target(std::string_view target) {
  if (target.starts_with('/')) return std::string(target.substr(1));
  std::string out = "ppt/slides/" + std::string(target);
  auto replace_all = [&](std::string_view from, std::string_view to) {
    std::string result;
    std::size_t pos = 0;
    for (std::size_t at; (at = out.find(from, pos)) != std::string::npos; pos = at + from.size())
      result.append(out, pos, at - pos).append(to);
    result.append(out, pos);
    out = std::move(result);
  };
  replace_all("ppt/slides/../", "ppt/");
  replace_all("/./", "/");
  return out;
}

std::optional<slide_comments::CommentStart> slide_comments::find_comment(std::string_view text, std::size_t from) {
  auto is_alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  // "cm" at `at`, then white space or ">".
  auto cm_at = [&](std::size_t at) {
    // Needs a character after "cm": "<cm" at the end of the text is no match, and neither are
    // "cmLst" or "cm/", whose next character is neither ">" nor white space.
    if (text.substr(at, 2) != "cm" || at + 2 >= text.size()) return false;
    if (text[at + 2] == '>') return true;
    std::size_t next = at + 2;
    // Decodes a whole code point, so white space of several bytes, such as a no-break space, also
    // ends the name.
    return encodings::is_unicode_white_space(encodings::next_code_point(text, next));
  };
  for (std::size_t lt = text.find('<', from); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
    std::size_t run = lt + 1;
    while (run < text.size() && is_alnum(text[run])) ++run;
    // The run must hold at least one character and stop at a colon. For "<p188:cm>" it stops at
    // offset 5, and the five characters from offset 1 are "p188:". The prefix is a view into
    // `text`, which must outlive it.
    if (run > lt + 1 && run < text.size() && text[run] == ':' && cm_at(run + 1))
      return CommentStart{lt, text.substr(lt + 1, run - lt)};
    if (cm_at(lt + 1)) return CommentStart{lt, {}};
  }
  return std::nullopt;
}

std::string powerpoint_slide_text(std::string_view part_name, std::string_view xml,
                                  const std::unordered_map<std::string, std::string>& side_parts,
                                  std::span<const std::string> image_lines, std::unordered_set<std::string>& placed) {
  std::string body = extract_xml_text_within(xml);
  const std::string* rels = nullptr;
  constexpr std::string_view slides_folder = "ppt/slides/";
  // "ppt/slides/slide1.xml" looks up "ppt/slides/_rels/slide1.xml.rels". For a part outside that
  // folder, or one without relationships, `rels` stays null and the slide has only its own text.
  if (part_name.size() >= 11 && part_name.starts_with(slides_folder))
    rels = side_part(side_parts, "ppt/slides/_rels/" + std::string(part_name.substr(slides_folder.size())) + ".rels");
  if (rels) {
    const std::vector<Relationship> relationships = relationships_of(*rels);
    // Compares just the end of the type, because the address before it can differ between
    // relationships of the same sort.
    auto ends = [](const Relationship& r, std::string_view suffix) { return r.type.ends_with(suffix); };
    for (const Relationship& r : relationships) {
      if (!ends(r, "/notesSlide")) continue;
      if (r.target)
        if (const std::string* notes = side_part(side_parts, resolve_slide_target(*r.target))) add_notes(body, notes_text(*notes));
      // Only the first notes relationship counts, even when it has no target or its part is not
      // there. Comment parts below are all read instead.
      break;
    }
    for (const Relationship& r : relationships)
      if (ends(r, "/comments") && r.target)
        if (const std::string* comments = side_part(side_parts, resolve_slide_target(*r.target))) add_comments(body, *comments);
    std::vector<std::string> links;
    for (const Relationship& r : relationships)
      if (ends(r, "/hyperlink") && r.target) links.push_back(*r.target);
    // std::unique removes only neighbours that are equal, so the sort must come first. Targets b,
    // a, b give the lines a, b whatever their order in the file.
    std::sort(links.begin(), links.end());
    links.erase(std::unique(links.begin(), links.end()), links.end());
    for (const std::string& link : links) add_line(body, LINK_PREFIX, link);
    std::vector<std::pair<std::string, std::string>> targets;
    for (const Relationship& r : relationships)
      if (r.target) targets.emplace_back(r.type, *r.target);
    // The prefix is empty because these lines come ready-made. `placed` is handed on so the caller
    // can tell which pictures a slide has claimed.
    for (const std::string& line : slide_picture_lines(targets, image_lines, placed)) add_line(body, {}, line);
  }
  return slide(is_hidden_root(xml), body);
}

std::string extract_opendocument_slides(std::string_view xml) {
  const std::unordered_set<std::string> hidden = hidden_styles(xml);
  std::vector<std::string> slides;
  std::optional<OpenPage> page;
  pull::Reader reader(xml);
  while (true) {
    auto event = reader.next();
    if (!event || event->kind == pull::EventKind::end_of_input) break;
    const std::string_view local = event_local(*event);
    // Outside a page only a page tag matters. An empty page tag is a whole slide and becomes its
    // heading lines at once, without an OpenPage.
    if (!page) {
      if (is_element_tag(*event) && local == "page") {
        if (event->kind == pull::EventKind::empty) {
          slides.push_back(header(hidden_page(event->content, hidden)));
        } else {
          page.emplace();
          page->begin = event->begin;
          page->hidden = hidden_page(event->content, hidden);
        }
      }
      continue;
    }
    if (event->kind == pull::EventKind::start) {
      // The depth is raised before it is stored, so the number kept for notes includes the notes
      // element itself: 2 for notes directly under the page.
      ++page->depth;
      if (local == "notes" && !page->open_notes) page->open_notes = {event->begin, page->depth};
    } else if (event->kind == pull::EventKind::end) {
      // The depth still counts the element that is closing, so this must come before the
      // decrement: notes opened at depth 2 are closed by the end tag met at depth 2.
      if (page->open_notes && page->depth == page->open_notes->second) {
        page->notes.emplace_back(page->open_notes->first, event->end);
        page->open_notes.reset();
      }
      // At depth 1 the closing element is the page itself. A page whose end tag is never reached
      // yields no slide.
      if (page->depth < 2) {
        slides.push_back(page_text(xml, *page, event->end));
        page.reset();
      } else {
        --page->depth;
      }
    }
  }
  std::string out;
  for (const std::string& s : slides) {
    if (!out.empty()) out.push_back('\n');
    out += s;
  }
  return out;
}

}  // namespace quorvel::comparison::document
