/*
 * Brings two extracted texts into a shape in which a line comparison shows differences of content
 * rather than of file format. make_comparable runs the passes in a fixed order: tidying, sheet
 * names, PDF running lines and line joining, punctuation, table rows, list markers, final line
 * feed. Passes that change a PDF's text hand back its page offsets moved along with it, so text
 * and offsets must be replaced together. Several passes read one side to decide how to change the
 * other, which is why copies are taken before the first side is overwritten.
 */
#include <algorithm>
#include <limits>
#include <numeric>

#include "base/document/formats.hpp"
#include "formats/prose/internal/pieces.hpp"
#include "formats/prose/prose.hpp"
#include "formats/workbook/sheet_text/sheet_text.hpp"

namespace quorvel::comparison::document::prose {
namespace {

using namespace internal;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Works byte by byte on ASCII letters, so the bytes of longer UTF-8 sequences pass through
  // untouched.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Whether a label, once folded, is a format the one office reader extracts.
bool read_as_office_text(std::string_view label) {
  const DocumentFormatRow* row = label_format(label);
  return row && row->reader == TextReader::OfficeText;
}

bool has_typographic_punctuation(std::string_view text) {
  // Dashes are not looked for: a text with long dashes but straight quotes still counts as having
  // none.
  for (const std::string_view mark : {"\u2018", "\u2019", "\u201C", "\u201D", "\u2026"})
    if (text.find(mark) != std::string_view::npos) return true;
  return false;
}

// Table rows of one side split into the cells the other side has on lines of their own. The
// cells keep the bytes of their row, a line feed for each space between them; a row that ends in
// a space loses it, and the page offsets after it move back with the text.
StrippedText with_table_rows_split(std::string_view text, const std::vector<std::size_t>& offsets, std::string_view other) {
  const auto other_lines = lines_of(other);
  const LineIndex index = index_lines(other_lines);
  StrippedText out;
  out.text.reserve(text.size());
  // Where a row got shorter: its end in the old text and the bytes it lost.
  std::vector<std::pair<std::size_t, std::size_t>> shortened;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool feed = end != std::string_view::npos;
    if (!feed) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const auto cells = split_into_consecutive(line, other_lines, index);
    if (cells && is_table_row(*cells)) {
      const std::size_t before = out.text.size();
      for (std::size_t k = 0; k < cells->size(); ++k) {
        if (k) out.text += '\n';
        out.text += (*cells)[k];
      }
      // The cells and their feeds should fill the row exactly; what is missing was lost at its
      // end. Entries are added in ascending order of row end, which the early break below relies
      // on.
      if (out.text.size() - before < line.size()) shortened.emplace_back(end, line.size() - (out.text.size() - before));
    } else {
      out.text += line;
    }
    if (feed) out.text += '\n';
    // Without a feed, end is the text size, so start passes it and the loop ends.
    start = end + 1;
  }
  out.offsets = offsets;
  if (shortened.empty()) return out;
  // An offset past a shortened row moves back by the bytes lost, and one inside the lost tail
  // lands on the row's new end. With a row that ended at 10 and lost 1 byte, offset 9 stays, 10
  // becomes 9 and 11 becomes 10.
  for (std::size_t& offset : out.offsets) {
    std::size_t lost = 0;
    for (const auto& [row_end, bytes] : shortened) {
      if (offset < row_end - bytes) break;
      lost += offset < row_end ? offset - (row_end - bytes) : bytes;
    }
    offset = std::min(offset - lost, out.text.size());
  }
  return out;
}

// The sheet-name mark is ours alone: one that a text brings along, or a sheet name holds, reads
// as the replacement character, of the same length so that page offsets stay put.
void unmarked(std::string& text) {
  for (std::size_t at = text.find(sheet_name_mark); at != std::string::npos; at = text.find(sheet_name_mark, at + 3))
    text.replace(at, 3, "\xEF\xBF\xBD");
}

}  // namespace

// An empty result means the format has no layout to compare by, and callers then leave the texts
// alone. Plain text is answered before the format table is consulted.
std::optional<Layout> layout_of(std::string_view format) {
  const std::string canonical = folded_label(format);
  if (canonical == "text") return Layout::Text;
  const DocumentFormatRow* row = find_document_format(canonical);
  if (!row) return std::nullopt;
  switch (row->layout) {
    case ProseLayout::WordProcessing: return Layout::WordProcessing;
    case ProseLayout::Presentation: return Layout::Presentation;
    case ProseLayout::Spreadsheet: return Layout::Workbook;
    case ProseLayout::Pages: return Layout::Pdf;
    case ProseLayout::Other: return std::nullopt;
  }
  return std::nullopt;
}

// Unknown layouts, two workbooks and two labels that fold to the same name all count as alike.
// What remains differs unless both sides share a layout and came through the office reader.
bool differ_in_layout(std::string_view a, std::string_view b) {
  const auto la = layout_of(a);
  const auto lb = layout_of(b);
  if (!la || !lb) return false;
  if (*la == Layout::Workbook && *lb == Layout::Workbook) return false;
  if (folded_label(a) == folded_label(b)) return false;
  // Texts of one layout that the same office reader extracted (docx and odt, pptx and odp) read alike.
  return !(*la == *lb && read_as_office_text(a) && read_as_office_text(b));
}

TextMarkup markup_for(std::string_view file_name, std::string_view text) {
  const std::size_t dot = file_name.rfind('.');
  // A leading dot alone makes a hidden file's name, not an extension, so ".md" is read as plain
  // text.
  if (dot == std::string_view::npos || dot == 0) return TextMarkup::plain();
  const std::string extension = ascii_lower(file_name.substr(dot + 1));
  if (extension == "md" || extension == "mkd" || extension == "mkdn" || extension == "mdown" || extension == "markdown")
    return TextMarkup::markdown();
  if (extension == "htm" || extension == "html" || extension == "xhtml") return TextMarkup::html();
  const auto delimited = sheet_text::delimited_kind(extension);
  if (delimited == sheet_text::DelimitedKind::Tsv) return TextMarkup::delimited('\t');
  if (delimited == sheet_text::DelimitedKind::Csv) {
    // The first line decides the separator: "a;b;c,d" has two semicolons against one comma and is
    // split at semicolons. A tie, or neither character, gives the comma.
    const std::string_view first = text.substr(0, text.find('\n'));
    const auto semicolons = std::count(first.begin(), first.end(), ';');
    const auto commas = std::count(first.begin(), first.end(), ',');
    return TextMarkup::delimited(semicolons > commas ? ';' : ',');
  }
  return TextMarkup::plain();
}

// Copies the text with typographic quotes, dashes and ellipses in ASCII form, moving the offsets
// in the same pass. The offsets may come in any order; they are visited sorted but written back to
// their own places.
StrippedText plain_punctuation(std::string_view text, const std::vector<std::size_t>& offsets) {
  StrippedText out;
  out.text.reserve(text.size());
  out.offsets.assign(offsets.size(), 0);
  // Each offset moves when the copy reaches the character holding it, taken in ascending order.
  std::vector<std::size_t> order(offsets.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return offsets[x] < offsets[y]; });
  std::size_t next = 0;
  // The cursor only moves forward, so each offset is placed once, at the first character that ends
  // beyond it.
  auto move_offsets_before = [&](std::size_t end, std::size_t moved_to) {
    for (; next < order.size() && offsets[order[next]] < end; ++next) out.offsets[order[next]] = moved_to;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = encodings::next_code_point(text, pos);
    // Must run before the replacement is appended, so that an offset lands on the start of its
    // character's new form. In "a’b" the quote takes bytes 1 to 3; offset 4, the b, becomes 2.
    move_offsets_before(pos, out.text.size());
    if ((c >= 0x2010 && c <= 0x2015) || c == 0x2212) out.text += '-';
    else if ((c >= 0x2018 && c <= 0x201B) || c == 0x2032) out.text += '\'';
    else if ((c >= 0x201C && c <= 0x201F) || c == 0x2033) out.text += '"';
    else if (c == 0x2026) out.text += "...";
    else out.text.append(text.substr(at, pos - at));
  }
  // Offsets at or past the end of the text were not reached by the loop and go to the end of the
  // copy.
  move_offsets_before(std::numeric_limits<std::size_t>::max(), out.text.size());
  return out;
}

Comparable make_comparable(Side a, Side b) {
  const auto la = layout_of(a.format);
  const auto lb = layout_of(b.format);
  // With an unknown layout on either side, both come back exactly as they were given, without
  // notes.
  if (!la || !lb) return {std::move(a), std::move(b), {}};
  auto annotated = [](std::string_view format) {
    const std::string upper = ascii_upper(format);
    return is_word_kind(format) || is_presentation_kind(format) || upper == "RTF" || upper == "ODT";
  };
  // Marks the texts brought along must be gone before sheet names are matched, or they would be
  // taken for ours.
  unmarked(a.text);
  unmarked(b.text);
  // tidy returns text without moved offsets, so a PDF side has to skip it for its page offsets to
  // keep matching its bytes.
  if (*la != Layout::Pdf) a.text = tidy(a.text, *la, a.markup, annotated(a.format));
  if (*lb != Layout::Pdf) b.text = tidy(b.text, *lb, b.markup, annotated(b.format));
  {
    // Held apart until the second call is done, so that each side is matched against the other's
    // text as it was before renaming.
    std::string a_named = with_sheet_names_as_other(a.text, b.text);
    b.text = with_sheet_names_as_other(b.text, a.text);
    a.text = std::move(a_named);
    unmarked(a.text);
    unmarked(b.text);
  }

  std::vector<std::string> notes;
  if ((*la == Layout::Pdf) != (*lb == Layout::Pdf)) {
    Side& pdf = *la == Layout::Pdf ? a : b;
    Side& other = *la == Layout::Pdf ? b : a;
    const Layout other_layout = *la == Layout::Pdf ? *lb : *la;
    const RunningLines running = running_lines(pdf.text, pdf.page_offsets, other.text);
    // These are views into other.text, which therefore stays unchanged until the filtered copy is
    // complete.
    const auto other_lines = lines_of(other.text);
    std::vector<std::string> other_keys;
    other_keys.reserve(other_lines.size());
    std::unordered_map<std::string_view, std::size_t> first_position;
    for (const std::string_view line : other_lines) other_keys.push_back(running_key(line));
    // A separate loop, because the map holds views of the key strings and these must not move any
    // more. try_emplace keeps the first line of a repeated key.
    for (std::size_t k = 0; k < other_keys.size(); ++k) first_position.try_emplace(other_keys[k], k);
    std::vector<std::pair<std::size_t, std::string>> shared;
    KeySet keys;
    for (const auto& [key, line] : running) {
      keys.insert(key);
      if (is_page_number_key(key)) continue;
      if (const auto found = first_position.find(key); found != first_position.end()) shared.emplace_back(found->second, line);
    }
    // Puts the running lines that both sides have into the order of the other side's lines.
    std::sort(shared.begin(), shared.end());
    JoinOptions options;
    options.join_by_layout = other_layout != Layout::Workbook;
    for (auto& [position, line] : shared) options.shared_running_lines.push_back(std::move(line));
    JoinedText joined = join_pdf_lines(pdf.text, pdf.page_offsets, other.text, keys, options);
    pdf.text = std::move(joined.text);
    pdf.page_offsets = std::move(joined.page_offsets);
    // Page-number lines are also dropped from the other side when their key matches one found in
    // the PDF. The bare "#" key is left out, so lines with that key stay.
    KeySet page_number_keys;
    for (const std::string& key : keys)
      if (key != "#" && is_page_number_key(key)) page_number_keys.insert(key);
    if (!page_number_keys.empty()) {
      std::string filtered;
      filtered.reserve(other.text.size());
      // A flag rather than a test for empty output: if the first kept line is blank, its line feed
      // must still be written.
      bool first = true;
      for (std::size_t k = 0; k < other_lines.size(); ++k) {
        if (page_number_keys.contains(other_keys[k])) continue;
        if (!first) filtered += '\n';
        first = false;
        filtered += other_lines[k];
      }
      if (!filtered.empty() && other.text.ends_with('\n')) filtered += '\n';
      other.text = std::move(filtered);
    }
    if (!keys.empty() && pdf.page_offsets.size() > 1)
      notes.push_back("The headers, footers, and page numbers repeated on the pages of " + pdf.name +
                      " were left out of the comparison");
  }

  // One plain text without curly quotes or ellipses is enough to flatten both sides, since
  // flattening one alone would make every such mark a difference.
  const bool flatten = (*la == Layout::Text && !has_typographic_punctuation(a.text)) ||
                       (*lb == Layout::Text && !has_typographic_punctuation(b.text));
  if (flatten) {
    for (Side* side : {&a, &b}) {
      StrippedText flat = plain_punctuation(side->text, side->page_offsets);
      side->text = std::move(flat.text);
      side->page_offsets = std::move(flat.offsets);
    }
  }

  auto split_rows = [](Side& side, std::string_view other) {
    StrippedText split = with_table_rows_split(side.text, side.page_offsets, other);
    side.text = std::move(split.text);
    side.page_offsets = std::move(split.offsets);
  };
  // Against a single PDF only the PDF's rows are split. Otherwise both sides are, and the copy
  // lets b be matched with a's rows as they stood before splitting.
  if ((*la == Layout::Pdf) != (*lb == Layout::Pdf)) {
    split_rows(*la == Layout::Pdf ? a : b, *la == Layout::Pdf ? b.text : a.text);
  } else {
    const std::string a_before = a.text;
    split_rows(a, b.text);
    split_rows(b, a_before);
  }

  // Both counts are taken before either side is stripped, as each depends on the markers still
  // present in the other.
  const auto a_counts = list_markers_to_strip(a.text, b.text);
  const auto b_counts = list_markers_to_strip(b.text, a.text);
  for (auto [side, counts] : {std::pair{&a, &a_counts}, std::pair{&b, &b_counts}}) {
    StrippedText stripped = strip_line_starts(side->text, side->page_offsets, *counts);
    side->text = std::move(stripped.text);
    side->page_offsets = std::move(stripped.offsets);
  }
  // Equalizes a missing final line feed, while an empty text stays empty. Appending at the end
  // moves no page offset.
  for (Side* side : {&a, &b})
    if (!side->text.empty() && !side->text.ends_with('\n')) side->text += '\n';
  return {std::move(a), std::move(b), std::move(notes)};
}

}  // namespace quorvel::comparison::document::prose
