/*
 * Turns the XML of Word and OpenDocument text parts into plain prefixed lines for comments and
 * links, pulling events one by one instead of building a tree. For Word, the text that comments
 * cover is gathered from the main document first and then matched by id to the comments part. For
 * OpenDocument, one pass over the content collects both, and lines are built after it because an
 * annotation comes before the text it marks. Each reading loop stops at the first reader failure
 * and keeps what it has. No state outlives a call, but part_text also appends to its caller's
 * list.
 */
#include "formats/office/comments_links.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "base/document/lines.hpp"
#include "formats/office/hyperlink_target.hpp"
#include "formats/office/xml_text.hpp"
#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document {

namespace pull = xml::pull;

namespace {

// Counted in code points, not bytes, so an accented letter uses up one of the 60.
constexpr std::size_t anchor_characters = 60;

// An element that only carries attributes may be written as a pair of tags or as one self-closing
// tag, and the two arrive as different kinds. Handlers that need no content accept both.
bool is_tag(const pull::Event& event) {
  return event.kind == pull::EventKind::start || event.kind == pull::EventKind::empty;
}

// "{author} – “{anchor}”: ", "{author}: ", "“{anchor}”: " or nothing.
std::string comment_prefix(const std::optional<std::string>& author, const std::string* anchor) {
  // An empty anchor counts as none, so no empty quotes are printed. The author is tested for
  // presence only: callers must turn a blank one into nullopt first, or the line would begin with
  // ": ".
  const bool anchored = anchor != nullptr && !anchor->empty();
  if (author && anchored) return *author + " \u2013 \u201C" + *anchor + "\u201D: ";
  if (author) return *author + ": ";
  if (anchored) return "\u201C" + *anchor + "\u201D: ";
  return {};
}

// Appends the comment's trimmed, non-empty lines, the first one prefixed.
void append_comment(std::vector<std::string>& out, std::string_view text, const std::string& prefix) {
  // Stays true over blank lines, so the prefix lands on the first line printed rather than the
  // first line of the text. A comment of white space alone prints nothing, not even its author.
  bool first = true;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = encodings::trim_unicode_white_space(rest.substr(0, end));
    // For the last line `end + 1` would wrap to 0 and start the text again without end, so that
    // case empties `rest` instead.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.empty()) continue;
    out.push_back(std::string(COMMENT_PREFIX) + (first ? prefix : std::string()) + std::string(line));
    first = false;
  }
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// A missing attribute gives nullopt and a blank one an empty string, which callers must tell apart
// themselves.
std::optional<std::string> trimmed_attribute(std::string_view tag, std::string_view local) {
  auto value = local_attribute(tag, local);
  if (!value) return std::nullopt;
  return std::string(encodings::trim_unicode_white_space(*value));
}

}  // namespace

std::string shortened_anchor(std::string_view text) {
  std::size_t at = 0;
  std::size_t count = 0;
  while (at < text.size() && count < anchor_characters) {
    (void)encodings::next_code_point(text, at);
    ++count;
  }
  // Tests for bytes left over, not for the count reached: exactly 60 characters come back whole,
  // and the 61st brings the ellipsis. `at` is on a code point boundary, so the cut never splits a
  // character.
  if (at >= text.size()) return std::string(text);
  return std::string(encodings::trim_unicode_white_space_end(text.substr(0, at))) + "\u2026";
}

AnchorMap word_comment_anchors(std::string_view document) {
  // The text inside runs is kept once, collapsed as it comes; each open range remembers where
  // in it it began, so overlapping or unclosed ranges cost no copies.
  struct Range {
    std::string id;
    // A byte offset into `text`, valid only as long as `text` grows and is not cleared while the
    // range is open.
    std::size_t start;
  };
  AnchorMap anchors;
  std::vector<Range> open;
  std::string text;
  // White space is noted here and written only before the next visible character, so "the   offer"
  // becomes "the offer" even when the spaces are spread over several runs.
  bool pending_space = false;
  bool in_run = false;
  auto append = [&](std::string_view piece) {
    if (open.empty()) return;
    std::size_t at = 0;
    while (at < piece.size()) {
      // next_code_point moves `at` past the character, so the bytes from `begin` to `at` are the
      // character itself and can be copied without encoding it again.
      const std::size_t begin = at;
      if (encodings::is_unicode_white_space(encodings::next_code_point(piece, at))) {
        pending_space = true;
        continue;
      }
      if (pending_space && !text.empty()) text += ' ';
      pending_space = false;
      text.append(piece.substr(begin, at - begin));
    }
  };
  pull::Reader reader(document);
  for (;;) {
    auto event = reader.next();
    // Ranges still open at this point get no entry, so their comments are printed without an
    // anchor.
    if (!event || event->kind == pull::EventKind::end_of_input) return anchors;
    const std::string_view local = local_name(event->name);
    if (is_tag(*event) && local == "commentRangeStart") {
      if (auto id = xml_attribute_by_local_name(event->content, "id")) {
        // With no range open, no offset points into the old text and it can go. Clearing it at any
        // other time would break the starts already stored.
        if (open.empty()) text.clear(), pending_space = false;
        // A pending space is not in `text` yet. With "a " read before the start, the offset is 1
        // and the range later covers " b", which is why the covered text is trimmed at its end
        // marker.
        open.push_back({std::move(*id), text.size()});
      }
    } else if (is_tag(*event) && local == "commentRangeEnd") {
      auto id = xml_attribute_by_local_name(event->content, "id");
      if (!id) continue;
      // Ranges may overlap, so the one that ends need not be the last opened; it is found by id.
      // An end without a start is ignored.
      const auto range = std::find_if(open.begin(), open.end(), [&](const Range& r) { return r.id == *id; });
      if (range == open.end()) continue;
      const std::string_view covered =
          encodings::trim_unicode_white_space(std::string_view(text).substr(std::min(range->start, text.size())));
      // A range without visible text gets no entry, and a later range with the same id replaces
      // the earlier one. shortened_anchor returns a copy, so `text` may change afterwards.
      if (!covered.empty()) anchors.insert_or_assign(std::move(*id), shortened_anchor(covered));
      open.erase(range);
    } else if (event->kind == pull::EventKind::start && local == "t") {
      in_run = true;
    } else if (event->kind == pull::EventKind::end && local == "t") {
      in_run = false;
    } else if (event->kind == pull::EventKind::end && local == "p") {
      // The end of a paragraph acts as white space, so the last word of one paragraph and the
      // first of the next do not run together.
      append(" ");
    } else if (in_run && event->kind == pull::EventKind::text) {
      if (auto decoded = pull::decode(event->content)) append(*decoded);
    } else if (in_run && event->kind == pull::EventKind::reference) {
      // References arrive as events of their own: "now &amp; later" comes as "now ", "&" and "
      // later". The pending space carries over between these pieces and gives "now & later".
      if (const auto character = decode_xml_reference(event->content)) {
        std::string piece;
        encodings::append_utf8(piece, *character);
        append(piece);
      }
    }
  }
}

std::string word_comment_lines(std::string_view comments, const AnchorMap& anchors) {
  std::vector<std::string> lines;
  pull::Reader reader(comments);
  for (;;) {
    auto event = reader.next();
    if (!event || event->kind == pull::EventKind::end_of_input) break;
    // A self-closing comment has no text and is passed over here.
    if (event->kind != pull::EventKind::start || local_name(event->name) != "comment") continue;
    const std::string id = trimmed_attribute(event->content, "id").value_or(std::string());
    auto author = trimmed_attribute(event->content, "author");
    if (author && author->empty()) author.reset();
    // Takes everything up to the comment's end tag, so the loop goes on with what follows it. If
    // the XML breaks off inside, this comment is dropped and the earlier ones are kept.
    auto inner = reader.read_to_end();
    if (!inner) break;
    const auto anchor = anchors.find(id);
    append_comment(lines, extract_xml_text_within(*inner),
                   comment_prefix(author, anchor == anchors.end() ? nullptr : &anchor->second));
  }
  return join(lines);
}

std::string opendocument_comment_lines(std::string_view content) {
  struct Comment {
    std::optional<std::string> name;
    std::optional<std::string> author;
    std::vector<std::string> lines;
  };
  std::vector<Comment> comments;
  // Annotation name to the offset in `content` just after the annotation, held until the matching
  // end marker is met.
  std::unordered_map<std::string, std::size_t> open_anchors;
  AnchorMap anchors;
  pull::Reader reader(content);
  // Cleared by the inner loop when the XML breaks off. The outer loop then ends only after the
  // comment in hand has been stored, so the lines it already has are kept.
  bool reading = true;
  while (reading) {
    auto event = reader.next();
    if (!event || event->kind == pull::EventKind::end_of_input) break;
    const std::string_view local = local_name(event->name);
    if (event->kind == pull::EventKind::start && local == "annotation") {
      Comment comment;
      comment.name = xml_attribute_by_local_name(event->content, "name");
      // The annotation itself is among the open elements, so the count falls below this depth only
      // at its own end tag. The end tags of its children are used up by read_to_end.
      const std::size_t depth = reader.open_elements().size();
      for (;;) {
        auto child = reader.next();
        if (!child || child->kind == pull::EventKind::end_of_input) {
          reading = false;
          break;
        }
        if (child->kind == pull::EventKind::end && reader.open_elements().size() < depth) break;
        if (child->kind != pull::EventKind::start) continue;
        const std::string_view child_local = local_name(child->name);
        auto inner = reader.read_to_end();
        if (!inner) {
          reading = false;
          break;
        }
        const std::string text = extract_xml_text_within(*inner);
        if (child_local == "creator") {
          std::string author = collapse_white_space(text);
          comment.author = author.empty() ? std::nullopt : std::optional(std::move(author));
        } else if (child_local != "date") {
          std::string_view rest = text;
          while (!rest.empty()) {
            const auto end = rest.find('\n');
            const std::string_view line = encodings::trim_unicode_white_space(rest.substr(0, end));
            if (!line.empty()) comment.lines.emplace_back(line);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
          }
        }
      }
      // Taken after the inner loop has passed the annotation, so the comment's own text is not
      // part of what it marks. An annotation without a name cannot be matched to an end marker and
      // gets no anchor.
      if (comment.name) open_anchors.insert_or_assign(*comment.name, reader.position());
      comments.push_back(std::move(comment));
    } else if (is_tag(*event) && local == "annotation-end") {
      const auto name = xml_attribute_by_local_name(event->content, "name");
      if (!name) continue;
      const auto found = open_anchors.find(*name);
      if (found == open_anchors.end()) continue;
      // The cap keeps the length `event->begin - from` from wrapping below zero. Erasing the entry
      // makes a second end marker of the same name do nothing.
      const std::size_t from = std::min(found->second, event->begin);
      open_anchors.erase(found);
      const std::string anchor = collapse_white_space(extract_xml_text_within(content.substr(from, event->begin - from)));
      if (!anchor.empty()) anchors.insert_or_assign(*name, shortened_anchor(anchor));
    }
  }
  std::vector<std::string> lines;
  for (const Comment& comment : comments) {
    if (comment.lines.empty()) continue;
    const std::string* anchor = nullptr;
    if (comment.name)
      if (const auto found = anchors.find(*comment.name); found != anchors.end()) anchor = &found->second;
    const std::string prefix = comment_prefix(comment.author, anchor);
    for (std::size_t i = 0; i < comment.lines.size(); ++i)
      lines.push_back(std::string(COMMENT_PREFIX) + (i == 0 ? prefix : std::string()) + comment.lines[i]);
  }
  return join(lines);
}

std::vector<std::string> word_document_links(std::string_view document,
                                             const std::unordered_map<std::string, std::string>& targets) {
  std::vector<std::string> links;
  std::unordered_set<std::string> seen;
  // Holds a value only from a field's "begin" to its "separate" or "end". Word may split the code
  // over several runs, so " HYPER" and "LINK ..." are joined here before being read.
  std::optional<std::string> instruction;
  bool in_instruction = false;
  auto add = [&](std::optional<std::string> link) {
    // `seen` decides whether a target is new while `links` keeps the order of first appearance. A
    // nullopt, as from a field that is no hyperlink, is dropped.
    if (link && seen.insert(*link).second) links.push_back(std::move(*link));
  };
  pull::Reader reader(document);
  for (;;) {
    auto event = reader.next();
    if (!event || event->kind == pull::EventKind::end_of_input) break;
    const std::string_view local = local_name(event->name);
    if (is_tag(*event) && local == "hyperlink") {
      const auto id = local_attribute(event->content, "id");
      // A known relationship id wins over the anchor. If the id is missing or not in `targets`, a
      // bookmark such as "Intro" gives "#Intro".
      const auto target = id ? targets.find(*id) : targets.end();
      if (target != targets.end())
        add(target->second);
      else if (auto anchor = local_attribute(event->content, "anchor"))
        add("#" + *anchor);
    } else if (is_tag(*event) && local == "fldSimple") {
      if (auto code = local_attribute(event->content, "instr")) add(word97::hyperlink_target(*code));
    } else if (is_tag(*event) && local == "fldChar") {
      const auto type = local_attribute(event->content, "fldCharType");
      if (!type) continue;
      if (*type == "begin") {
        instruction = std::string();
      } else if ((*type == "separate" || *type == "end") && instruction) {
        // "separate" ends the code and starts the shown result; a field without a result goes
        // straight to "end". The reset keeps "end" from reading the same code again after
        // "separate".
        add(word97::hyperlink_target(*instruction));
        instruction.reset();
      }
    } else if (event->kind == pull::EventKind::start && local == "instrText") {
      in_instruction = true;
    } else if (event->kind == pull::EventKind::end && local == "instrText") {
      in_instruction = false;
    } else if (in_instruction && instruction && event->kind == pull::EventKind::text) {
      if (auto decoded = pull::decode(event->content)) *instruction += *decoded;
    } else if (in_instruction && instruction && event->kind == pull::EventKind::reference) {
      // Quotes around a target are often written as `&quot;`, so references must be added to the
      // code for the target to be found.
      if (const auto character = decode_xml_reference(event->content)) encodings::append_utf8(*instruction, *character);
    }
  }
  for (std::string& link : links) link.insert(0, LINK_PREFIX);
  return links;
}

std::string opendocument_link_lines(std::string_view content) {
  std::vector<std::string> targets;
  for (const XmlAttributeList& list : xml_elements_attributes(content, "a")) {
    for (const auto& [key, value] : list) {
      // The key needs a namespace prefix, so a bare `href` does not count. The first prefixed one
      // settles the element, even when it is empty.
      if (!key.ends_with(":href")) continue;
      if (!value.empty()) targets.push_back(value);
      break;
    }
  }
  // std::unique removes only equal neighbours, so sorting has to come first.
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  for (std::string& target : targets) target.insert(0, LINK_PREFIX);
  return join(targets);
}

std::string part_text(std::string_view name, std::string_view text, const PartList& parts,
                      std::vector<std::string>& alt_texts) {
  AnchorMap anchors;
  // Only the comments part needs anchors, so the main document is scanned for them just in this
  // case. Without a main document the comments are still printed, only without anchors.
  if (name == "word/comments.xml") {
    const auto document = std::find_if(parts.begin(), parts.end(), [](const auto& p) { return p.first == "word/document.xml"; });
    if (document != parts.end()) anchors = word_comment_anchors(document->second);
  }
  return part_text(name, text, anchors, alt_texts);
}

std::string part_text(std::string_view name, std::string_view text, const AnchorMap& anchors,
                      std::vector<std::string>& alt_texts) {
  static constexpr std::array<std::string_view, 6> page_furniture{"header", "header-left", "header-first",
                                                                  "footer", "footer-left", "footer-first"};
  if (name == "word/comments.xml") return word_comment_lines(text, anchors);
  // The OpenDocument styles part also holds definitions that are not page text, so only text
  // inside the listed elements is taken. Word's own styles part has a longer path and does not
  // match this name.
  std::string whole = name == "styles.xml" ? extract_xml_text_within(text, page_furniture) : extract_xml_text_within(text);
  if (whole.find(ALT_TEXT_PREFIX) == std::string::npos) return whole;
  std::string kept;
  bool first = true;
  std::string_view rest = whole;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.starts_with(ALT_TEXT_PREFIX)) {
      alt_texts.emplace_back(line);
      continue;
    }
    // `first` is used rather than `kept.empty()`, so a blank first line keeps its line feed. For
    // "a", an alt text line and "b", the result is "a\nb".
    if (!first) kept += '\n';
    kept += line;
    first = false;
  }
  return kept;
}

}  // namespace quorvel::comparison::document
