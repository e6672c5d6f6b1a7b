/*
 * Writes paragraphs with tracked changes as WordprocessingML into one growing buffer. A paragraph
 * puts its own mark first, then each run, wrapped in a deletion or insertion element if it
 * changed. Run text is split at tabs, and each piece is escaped on its way into the buffer. Marks
 * and runs draw ids from the same counter, so an id is taken at the moment its element is written.
 */
#include "engines/redline/writer.hpp"

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"

namespace quorvel::redline {

namespace {

constexpr std::string_view REVISION_MARK = "<w:pPr><w:rPr><w:{} w:id=\"{}\" w:author=\"{}\"/></w:rPr></w:pPr>";
constexpr std::string_view REVISION_START = "<w:{} w:id=\"{}\" w:author=\"{}\">";

// Everything but Deleted maps to "ins", so callers have to rule out Unchanged first.
std::string_view element_of(ChangeKind kind) { return kind == ChangeKind::Deleted ? "del" : "ins"; }

bool dropped_from_xml(char32_t c) noexcept {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

void Writer::paragraph(std::span<const TrackedRun> runs, std::optional<ChangeKind> mark) {
  body_ += "<w:p>";
  // Paragraph properties must be the first child of w:p, so the mark is written before any run.
  if (mark && *mark != ChangeKind::Unchanged) fmt::format_to(std::back_inserter(body_), REVISION_MARK, element_of(*mark), ++last_id_, AUTHOR);
  for (const TrackedRun& run : runs) {
    // Skipped before open_revision, which would otherwise use up an id on an empty element.
    if (run.text.empty()) continue;
    if (run.kind == ChangeKind::Unchanged) {
      push_run(body_, run.text, "t");
      continue;
    }
    open_revision(element_of(run.kind));
    // Deleted text belongs in w:delText; w:t is for text that is still present.
    push_run(body_, run.text, run.kind == ChangeKind::Deleted ? "delText" : "t");
    body_ += run.kind == ChangeKind::Deleted ? "</w:del>" : "</w:ins>";
  }
  body_ += "</w:p>";
}

void Writer::open_revision(std::string_view element) {
  fmt::format_to(std::back_inserter(body_), REVISION_START, element, ++last_id_, AUTHOR);
}

void push_run(std::string& buffer, std::string_view text, std::string_view name) {
  buffer += "<w:r>";
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = text.find('\t', start);
    const std::string_view piece = text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    // Leading, trailing or doubled tabs leave empty pieces, which get no text element: "\ta"
    // becomes a tab element and then "a".
    if (!piece.empty()) {
      buffer += "<w:";
      buffer += name;
      buffer += " xml:space=\"preserve\">";
      push_escaped(buffer, piece);
      buffer += "</w:";
      buffer += name;
      buffer += '>';
    }
    // Tested after the piece is written, so the text behind the last tab is not lost.
    if (tab == std::string_view::npos) break;
    buffer += "<w:tab/>";
    start = tab + 1;
  }
  buffer += "</w:r>";
}

void push_escaped(std::string& buffer, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      ++pos;
      switch (byte) {
        case '"': buffer += "&quot;"; break;
        case '&': buffer += "&amp;"; break;
        case '<': buffer += "&lt;"; break;
        case '>': buffer += "&gt;"; break;
        default:
          if (!dropped_from_xml(byte)) buffer.push_back(static_cast<char>(byte));
      }
      continue;
    }
    // An invalid sequence comes back as U+FFFD, which is not among the dropped characters and so
    // is written out.
    const char32_t c = encodings::next_multibyte_code_point(text, pos);
    if (!dropped_from_xml(c)) encodings::append_utf8(buffer, c);
  }
}

}  // namespace quorvel::redline
