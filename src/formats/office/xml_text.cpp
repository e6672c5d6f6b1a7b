/*
 * Reads XML parts with a pull reader and turns them into plain text lines, attribute values or a
 * reason why they cannot be read. extract_xml_text_within goes over a part twice: once to learn
 * whether it has "t" elements, then to feed each event to a TextReading, whose depth counters
 * decide which text counts. That text gathers in a current line, which line-ending elements tidy
 * and move to a sink, while picture descriptions wait in a queue until the current line is blank.
 * The other functions are independent single passes over a part or a tag.
 */
#include "formats/office/xml_text.hpp"

#include <algorithm>
#include <array>

#include "base/document/lines.hpp"
#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document {

namespace pull = xml::pull;

namespace {

// Everything below one of these elements is left out, however deeply it is nested.
constexpr std::array<std::string_view, 7> skipped_elements{"rPh",      "delText",    "Fallback",       "moveFrom",
                                                           "instrText", "annotation", "tracked-changes"};
constexpr std::array<std::string_view, 5> space_elements{"s", "cr", "br", "tab", "line-break"};

// Table cells are absent here: only their row ends the line, and end() puts a blank after each
// cell.
bool ends_line(std::string_view local) noexcept {
  return local == "p" || local == "h" || local == "si" || local == "tr" || local == "row";
}

bool in(std::span<const std::string_view> names, std::string_view name) noexcept {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Finished lines, kept joined as they come so that a part's text is built once.
struct LineSink {
  std::string text;
  void push(std::string_view line) {
    // Text that is still empty means no line came before, which holds because callers push only
    // lines that are not empty.
    if (!text.empty()) text += '\n';
    text += line;
  }
};

// Ends the current line into a sink (see push_xml_line).
void end_line(LineSink& lines, std::string& current) {
  if (current.empty()) return;
  std::string line = collapse_white_space(current);
  current.clear();
  if (!line.empty()) lines.push(line);
}

// Writes the queued descriptions into a sink when the current line is blank (see flush_alt_texts).
template <class Add>
void flush_queue(std::vector<std::string>& queue, const std::string& current, Add&& add) {
  // While the current line has visible text the queue is kept, so a description never splits a
  // sentence.
  if (queue.empty() || !encodings::trim_unicode_white_space(current).empty()) return;
  for (const std::string& text : queue) {
    std::string collapsed = collapse_white_space(text);
    if (!collapsed.empty()) add(std::string(ALT_TEXT_PREFIX) + collapsed);
  }
  queue.clear();
}

void flush_into(LineSink& lines, std::vector<std::string>& queue, const std::string& current) {
  flush_queue(queue, current, [&](const std::string& line) { lines.push(line); });
}

// The state of one reading of one part.
class TextReading {
 public:
  // The span is kept, not copied, so the names must outlive the reading. With runs set, only text
  // inside "t" elements counts.
  explicit TextReading(std::span<const std::string_view> within, bool runs) : within_(within), runs_(runs) {}

  // Start tags that raise a counter must be matched by the same choice in end(), so a change to
  // the order of the checks here needs the same change there.
  void start(const pull::Event& event) {
    const std::string_view local = local_name(event.name);
    if (collector_) {
      // Elements inside a description are only counted, so their text joins it: "T <b>bold</b>"
      // gives "T bold".
      ++collector_depth_;
      return;
    }
    if (skip_ == 0 && within_allows()) {
      if (event.name == "svg:desc" || event.name == "svg:title") {
        collector_ = std::string();
        collector_depth_ = 0;
        return;
      }
      if (local == "cNvPr" || local == "docPr") {
        picture_attributes(event.content);
        return;
      }
      if (event.name == "text:note-body" && !stash_) {
        // The unfinished line is set aside and the two sinks change places, so the usual line
        // handling writes the note's lines apart from the body's.
        stash_ = std::move(current_);
        current_.clear();
        std::swap(lines_, note_lines_);
        return;
      }
    }
    // Once skipping, every nested start tag is counted whatever its name, so that skipping stops
    // only at the end tag of the outermost skipped element.
    if (skip_ > 0 || is_skipped_xml_element(local) || event.name == "text:note-citation") {
      ++skip_;
    } else if (in(within_, local)) {
      ++within_depth_;
    } else if (local == "t") {
      ++run_depth_;
    } else if (within_allows() && is_xml_space_element(local)) {
      current_ += ' ';
    }
  }

  void end(const pull::Event& event) {
    const std::string_view local = local_name(event.name);
    // An end tag closes the description itself only when no element inside it is still open.
    if (collector_ && collector_depth_ > 0) {
      --collector_depth_;
    } else if (collector_) {
      queue_.push_back(std::move(*collector_));
      collector_.reset();
      flush_into(lines_, queue_, current_);
    } else if (stash_ && skip_ == 0 && event.name == "text:note-body") {
      // The note's last line must end before the sinks change back, or it would land among the
      // body's lines. The line set aside then goes on, so "before" and " after" become one line
      // round the note.
      end_line(lines_, current_);
      std::swap(lines_, note_lines_);
      current_ = std::move(*stash_);
      stash_.reset();
    } else if (skip_ > 0) {
      --skip_;
    } else if (in(within_, local)) {
      if (within_depth_ > 0) --within_depth_;
      // An element of the within list ends a line by itself, so a footer with bare text and no
      // paragraph still gives one.
      end_line(lines_, current_);
    } else if (local == "t") {
      if (run_depth_ > 0) --run_depth_;
    } else if (!within_allows()) {
      current_.clear();
    } else if (ends_line(local)) {
      end_line(lines_, current_);
      // Ending the line first leaves it blank, so descriptions met in the middle of a paragraph
      // come out right after it.
      flush_into(lines_, queue_, current_);
    } else if (local == "tc" || local == "table-cell") {
      // Keeps the texts of neighbouring cells apart when the cells hold no paragraphs of their
      // own; after a paragraph the blank is trimmed away.
      current_ += ' ';
    }
  }

  // Such a tag has no end event, so it must leave the depth counters alone.
  void empty(const pull::Event& event) {
    if (skip_ != 0 || !within_allows()) return;
    const std::string_view local = local_name(event.name);
    if (local == "cNvPr" || local == "docPr")
      picture_attributes(event.content);
    else if (is_xml_space_element(local))
      current_ += ' ';
    else if (local == "noBreakHyphen")
      current_ += '-';
  }

  // A description being collected takes the text before any other rule is asked.
  void text(std::string_view raw) {
    auto decoded = pull::decode(raw);
    if (!decoded) return;
    if (collector_)
      *collector_ += *decoded;
    else if (may_take())
      current_ += *decoded;
  }

  void cdata(std::string_view raw) {
    auto decoded = pull::decode(raw);
    if (decoded && may_take()) current_ += *decoded;
  }

  // The decoded character is added as it is and not read again, so "&amp;lt;" gives "&lt;" and not
  // "<". Unknown names are dropped.
  void reference(std::string_view name) {
    const auto character = decode_xml_reference(name);
    if (!character) return;
    if (collector_)
      encodings::append_utf8(*collector_, *character);
    else if (may_take())
      encodings::append_utf8(current_, *character);
  }

  // Text that no element ended, such as a part of plain words, still becomes a line here. The text
  // is moved out, so call this once, after the last event.
  std::string finish() {
    end_line(lines_, current_);
    flush_into(lines_, queue_, current_);
    // The notes are already joined by line feeds, so they can be pushed as if they were one line.
    if (!note_lines_.text.empty()) lines_.push(note_lines_.text);
    return std::move(lines_.text);
  }

 private:
  bool within_allows() const noexcept { return within_.empty() || within_depth_ > 0; }
  // In a part with runs, the indentation between elements is not taken as text.
  bool may_take() const noexcept { return within_allows() && skip_ == 0 && !(runs_ && run_depth_ == 0); }

  // The title is queued before the description whatever their order in the tag.
  void picture_attributes(std::string_view tag) {
    std::optional<std::string> title;
    std::optional<std::string> description;
    bool title_seen = false;
    bool description_seen = false;
    pull::Attributes attributes(tag);
    while (auto attribute = attributes.next()) {
      if (!*attribute) break;
      const pull::Attribute& a = **attribute;
      const bool is_title = a.name == "title";
      if (!is_title && a.name != "descr") continue;
      bool& seen = is_title ? title_seen : description_seen;
      if (seen) continue;
      // Marked before decoding, so a first value that does not decode is not replaced by a later
      // one.
      seen = true;
      auto value = pull::normalize_attribute_value(encodings::lossy_utf8(a.value));
      if (value) (is_title ? title : description) = std::move(*value);
    }
    if (title) queue_.push_back(std::move(*title));
    if (description) queue_.push_back(std::move(*description));
    // Before any text of a paragraph the lines are written at once, which puts a picture above its
    // caption.
    flush_into(lines_, queue_, current_);
  }

  std::span<const std::string_view> within_;
  bool runs_;
  LineSink lines_;
  std::string current_;
  std::vector<std::string> queue_;
  std::optional<std::string> collector_;
  // Elements open inside the description being collected, not counting the description element
  // itself.
  std::size_t collector_depth_ = 0;
  // Open elements from the outermost skipped one inwards; 0 when nothing is being skipped.
  std::size_t skip_ = 0;
  std::size_t within_depth_ = 0;
  std::size_t run_depth_ = 0;
  // The body line that a note interrupted. While it is set, lines_ holds the note's lines and
  // note_lines_ the body's.
  std::optional<std::string> stash_;
  LineSink note_lines_;
};

}  // namespace

std::string_view local_name(std::string_view qualified) noexcept {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

bool is_skipped_xml_element(std::string_view local) noexcept { return in(skipped_elements, local); }
bool is_xml_space_element(std::string_view local) noexcept { return in(space_elements, local); }

// A blank is only remembered when white space is met and is written before the next visible text.
// Blanks at the start are never remembered and those at the end never written: " a \n b " gives "a
// b".
std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of ASCII that is not white space are copied whole.
    std::size_t end = at;
    while (end < text.size()) {
      const auto c = static_cast<unsigned char>(text[end]);
      // Bytes from 0x80 up leave the fast path, since white space outside ASCII shows only once
      // the code point is decoded.
      if (c >= 0x80 || c == ' ' || (c >= 0x09 && c <= 0x0D)) break;
      ++end;
    }
    if (end > at) {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(text.substr(at, end - at));
      at = end;
      continue;
    }
    const std::size_t begin = at;
    if (encodings::is_unicode_white_space(encodings::next_code_point(text, at))) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(text.substr(begin, at - begin));
  }
  return out;
}

// Follows the same rules as end_line, for callers that keep their lines in a vector; keep the two
// in step.
void push_xml_line(std::vector<std::string>& lines, std::string& current) {
  std::string line = collapse_white_space(current);
  current.clear();
  if (!line.empty()) lines.push_back(std::move(line));
}

void flush_alt_texts(std::vector<std::string>& lines, std::vector<std::string>& queue, const std::string& current) {
  flush_queue(queue, current, [&](std::string line) { lines.push_back(std::move(line)); });
}

bool has_run_elements(std::string_view part) {
  pull::Reader reader(part);
  for (;;) {
    auto event = reader.next();
    if (!event || event->kind == pull::EventKind::end_of_input) return false;
    if (event->kind == pull::EventKind::start && local_name(event->name) == "t") return true;
  }
}

std::string extract_xml_text_within(std::string_view part, std::span<const std::string_view> within) {
  // Whether the part has runs must be known before the first text event, hence the separate pass.
  TextReading reading(within, has_run_elements(part));
  pull::Reader reader(part);
  for (;;) {
    auto event = reader.next();
    // Lines already gathered are thrown away too, so a damaged part never gives half its text.
    if (!event) return {};
    switch (event->kind) {
      case pull::EventKind::start: reading.start(*event); break;
      case pull::EventKind::end: reading.end(*event); break;
      case pull::EventKind::empty: reading.empty(*event); break;
      case pull::EventKind::text: reading.text(event->content); break;
      case pull::EventKind::cdata: reading.cdata(event->content); break;
      case pull::EventKind::reference: reading.reference(event->content); break;
      case pull::EventKind::end_of_input: return reading.finish();
      default: break;
    }
  }
}

std::optional<char32_t> decode_xml_reference(std::string_view name) noexcept {
  // The shortest names that can be valid have two characters, such as "lt" or "#9".
  if (name.size() < 2) return std::nullopt;
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (name[0] != '#') return std::nullopt;
  std::string_view digits = name.substr(1);
  unsigned base = 10;
  // Only a small x marks hexadecimal; in "#X41" the X is then refused as a decimal digit.
  if (!digits.empty() && digits[0] == 'x') {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    value = value * base + digit;
    // Checked after each digit so that the 64-bit value cannot overflow, however many digits
    // follow: "99999999999" stops at its tenth.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  // Surrogates and numbers past U+10FFFF are not Unicode scalar values.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

std::optional<std::string_view> xml_error(std::string_view part) {
  constexpr std::string_view malformed = "its XML is cut short or malformed";
  pull::Reader reader(part);
  bool tagged = false;
  for (;;) {
    auto event = reader.next();
    if (!event) return malformed;
    if (event->kind == pull::EventKind::start || event->kind == pull::EventKind::empty) tagged = true;
    if (event->kind == pull::EventKind::end_of_input) {
      // The reader may reach the end without an error while elements are still open, which means
      // the part was cut short.
      if (!reader.open_elements().empty()) return malformed;
      if (!tagged) return "it holds no XML";
      return std::nullopt;
    }
  }
}

// A parser error before the root element also gives false; xml_error is the function that reports
// it.
bool declares_entities(std::string_view part) {
  pull::Reader reader(part);
  for (;;) {
    auto event = reader.next();
    // The document type stands before the root element.
    if (!event || event->kind == pull::EventKind::end_of_input || event->kind == pull::EventKind::start ||
        event->kind == pull::EventKind::empty)
      return false;
    if (event->kind == pull::EventKind::doctype && event->content.find("<!ENTITY") != std::string_view::npos) return true;
  }
}

namespace {

std::optional<std::string> attribute_value(std::string_view tag, std::string_view local, bool resolve) {
  pull::Attributes attributes(tag);
  while (auto attribute = attributes.next()) {
    // A malformed attribute before the wanted one ends the search with none.
    if (!*attribute) return std::nullopt;
    if (local_name((*attribute)->name) != local) continue;
    std::string raw = encodings::lossy_utf8((*attribute)->value);
    if (!resolve) return raw;
    auto resolved = pull::unescape(raw);
    return resolved ? std::move(*resolved) : raw;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> local_attribute(std::string_view tag, std::string_view local) {
  return attribute_value(tag, local, true);
}

std::optional<std::string> xml_attribute_by_local_name(std::string_view tag, std::string_view local) {
  return attribute_value(tag, local, false);
}

std::vector<XmlAttributeList> xml_elements_attributes(std::string_view part, std::string_view local) {
  std::vector<XmlAttributeList> lists;
  pull::Reader reader(part);
  for (;;) {
    auto event = reader.next();
    if (!event || event->kind == pull::EventKind::end_of_input) return lists;
    if (event->kind != pull::EventKind::start && event->kind != pull::EventKind::empty) continue;
    if (local_name(event->name) != local) continue;
    // Added before the attributes are read, so an element without attributes still has an empty
    // list.
    XmlAttributeList& list = lists.emplace_back();
    pull::Attributes attributes(event->content);
    while (auto attribute = attributes.next()) {
      // Ends this element's list only; the attributes before the malformed one stay and the next
      // element is still read.
      if (!*attribute) break;
      auto value = pull::normalize_attribute_value(encodings::lossy_utf8((*attribute)->value));
      list.emplace_back(encodings::lossy_utf8((*attribute)->name), value ? std::move(*value) : std::string());
    }
  }
}

}  // namespace quorvel::comparison::document
