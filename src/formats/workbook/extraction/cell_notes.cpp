/*
 * Collects the comments and links of a workbook's cells into lists by sheet name, straight from
 * the XML parts in the zip archive. For xlsx, each sheet's relationships lead to its comment
 * parts, and the end of the sheet's own part gives the links, whose targets are looked up in those
 * same relationships. For ods, one pass over content.xml follows the row and column as it goes and
 * picks up annotations and links inside cells. One `Budget` per workbook limits the notes of all
 * its sheets together. Notes are appended in the order read, so a caller that needs them ordered
 * and without repeats runs `sort_notes` afterwards.
 */
#include "formats/workbook/extraction/cell_notes.hpp"

#include <algorithm>
#include <charconv>

#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "formats/workbook/workbook.hpp"
#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"
#include "formats/archive/zip/archive.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::document::workbook_text {

namespace notes_detail {

using xml::pull::EventKind;
// How many bytes of a sheet's part `links_text` reads at most, 64 MiB. Links past that point are
// not found, while those before the cut are still noted.
constexpr std::uint64_t LINK_SEARCH_LIMIT = 67'108'864;

// Drops a namespace prefix, so that "x:comment" and "comment" are matched alike, whatever prefix
// the writer of the workbook chose.
std::string_view local(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first attribute with this local name, so "id" also finds "r:id". A malformed attribute met
// before it, or a value that cannot be normalized, counts as the attribute being absent.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  xml::pull::Attributes attributes(tag);
  while (auto next = attributes.next()) {
    if (!*next) return std::nullopt;
    if (local((*next)->name) != name) continue;
    auto value = xml::pull::normalize_attribute_value((*next)->value);
    if (!value) return std::nullopt;
    return std::move(*value);
  }
  return std::nullopt;
}

// Adds the characters an event stands for: text and CDATA as they are, references decoded, so
// "amp" gives "&". A reference that is neither predefined nor numeric adds nothing, and other
// kinds of event are ignored.
void append_text(std::string& out, const xml::pull::Event& event) {
  if (event.kind == EventKind::text || event.kind == EventKind::cdata) {
    out.append(event.content);
  } else if (event.kind == EventKind::reference) {
    if (const auto c = xml::pull::predefined_entity(event.content)) {
      out.push_back(*c);
    } else if (const auto code = xml::pull::character_reference(event.content)) {
      encodings::append_utf8(out, *code);
    }
  }
}

// A part read whole, within the size its header declares.
std::optional<std::string> part_text(const zip::Archive& archive, std::string_view name, std::uint64_t limit) {
  const auto index = archive.find(name);
  if (!index) return std::nullopt;
  const std::uint64_t declared = archive.entries()[*index].uncompressed_size;
  // Asks for one byte more than declared, so that a part longer than its header says shows up:
  // with 100 declared, a 101st byte makes the result none. The largest value is left alone because
  // adding one would wrap it to zero.
  auto content = archive.read(*index, std::min(limit, declared == UINT64_MAX ? declared : declared + 1));
  if (!content || content->size() > declared) return std::nullopt;
  return std::move(*content);
}

std::string collapse_space(std::string_view text) {
  std::string out;
  for (std::string_view word : encodings::words(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// Trims each line but keeps blank ones, so "a \r\n\r\n b" becomes "a\n\nb". The `first` flag
// decides on the line break, not whether `out` is empty, since a leading blank line leaves `out`
// empty and must still be followed by a break.
std::string trimmed_lines(std::string_view text) {
  std::string out;
  bool first = true;
  while (true) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!first) out += '\n';
    out += encodings::trim(line);
    first = false;
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return out;
}

bool blank(std::string_view text) { return encodings::trim(text).empty(); }

// Counts notes across all sheets of one workbook. Once NOTE_BUDGET is reached, `add` drops the
// note and returns false. Repeats count too, as they are only removed later by `sort_notes`.
struct Budget {
  std::size_t used = 0;
  bool add(std::vector<CellNote>& list, CellNote note) {
    if (used >= NOTE_BUDGET) return false;
    ++used;
    list.push_back(std::move(note));
    return true;
  }
};

// Comments name their author by position, so authors are gathered as they come, and a comment can
// only refer to those read before it. When the XML breaks off, the notes already added stay.
void read_comments(std::string_view xml_text, std::vector<CellNote>& list, Budget& budget) {
  xml::pull::Reader reader(xml_text);
  std::vector<std::string> authors;
  while (true) {
    const auto event = reader.next();
    if (!event || event->kind == EventKind::end_of_input) return;
    // An author without content still takes its place in the list. Without it, the authorId of
    // every later author would point one too far.
    if (event->kind == EventKind::empty && local(event->name) == "author") {
      authors.emplace_back();
      continue;
    }
    if (event->kind != EventKind::start) continue;
    const std::string_view name = local(event->name);
    if (name == "author") {
      std::string author;
      auto inner = reader.read_to_end();
      if (!inner) return;
      // Text that cannot be unescaped leaves the name empty, but it is pushed all the same to keep
      // the positions right.
      if (auto decoded = xml::pull::unescape(*inner)) author = collapse_space(*decoded);
      authors.push_back(std::move(author));
    } else if (name == "comment") {
      const std::string ref = attribute(event->content, "ref").value_or("");
      const auto author_id = attribute(event->content, "authorId");
      std::string text;
      // Text inside "rPh" elements is a reading aid for the characters beside it, not part of the
      // comment, so it is skipped while this count is above zero. `depth` starts at one for the
      // comment's own start tag, and the loop ends at its matching end tag.
      int phonetic = 0;
      int depth = 1;
      while (depth > 0) {
        const auto inner = reader.next();
        if (!inner || inner->kind == EventKind::end_of_input) return;
        if (inner->kind == EventKind::start) {
          ++depth;
          if (local(inner->name) == "rPh") ++phonetic;
        } else if (inner->kind == EventKind::end) {
          --depth;
          if (local(inner->name) == "rPh" && phonetic > 0) --phonetic;
        } else if (phonetic == 0) {
          append_text(text, *inner);
        }
      }
      text = trimmed_lines(text);
      std::optional<std::string_view> author;
      if (author_id) {
        std::string_view digits = *author_id;
        // `from_chars` does not accept a leading plus, so it is taken off first. The whole value
        // must then be a number within the author list: "+1" is the second author, while "1x" or
        // an index past the end gives a comment without an author.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::size_t index = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (!digits.empty() && error == std::errc{} && end == digits.data() + digits.size() && index < authors.size() &&
            !authors[index].empty()) {
          author = authors[index];
        }
      }
      // For a range such as "B2:C3", the comment belongs to the first cell. Rows are stored one
      // lower than in the reference.
      const auto reference = sheet_text::parse_cell_reference(std::string_view(ref).substr(0, ref.find(':')));
      if (!reference || blank(text)) continue;
      std::string note = author ? std::string(*author) + ": " + text : text;
      budget.add(list, CellNote{reference->row - 1, reference->column, sheet_text::CellNoteKind::Comment, std::move(note)});
    }
  }
}

// Where the hyperlinks element starts: "<hyperlinks" or "<prefix:hyperlinks".
// Names found before `from` are not looked at again.
std::optional<std::size_t> hyperlinks_start(std::string_view text, std::size_t from = 0) {
  constexpr std::string_view WORD = "hyperlinks";
  // `from` bounds only where the name begins; the "<" before it may lie earlier in the text.
  for (std::size_t at = text.find(WORD, from); at != std::string_view::npos; at = text.find(WORD, at + 1)) {
    if (at == 0) continue;
    if (text[at - 1] == '<') return at - 1;
    if (text[at - 1] != ':') continue;
    // Steps back over the prefix to the nearest angle bracket. In "<x:hyperlinks" the name is at 3
    // and the colon at 2, and the walk ends at the "<" at 0. Meeting a ">" first means the word
    // stands in text, and the search goes on.
    std::size_t back = at - 1;
    while (back > 0 && text[back - 1] != '<' && text[back - 1] != '>') --back;
    if (back > 0 && text[back - 1] == '<') return back - 1;
  }
  return std::nullopt;
}

// The part's bytes from where its hyperlinks element starts (as `hyperlinks_start` finds it in the
// part's first `limit` bytes) to that limit, read a piece at a time: the cells before it are never
// held. None when the part cannot be read whole within its declared size, as with `part_text`.
std::optional<std::string> links_text(const zip::Archive& archive, std::string_view name, std::uint64_t limit) {
  const auto index = archive.find(name);
  if (!index) return std::nullopt;
  const std::uint64_t declared = archive.entries()[*index].uncompressed_size;
  limit = std::min(limit, declared == UINT64_MAX ? declared : declared + 1);
  if (!archive.check_readable(*index)) return std::nullopt;
  auto member = archive.open_member(*index);
  if (!member) return std::nullopt;
  // Until the start is found, `held` keeps only what a name cut between pieces needs: its last
  // nine bytes, and before them everything from the last "<" (a prefixed name is scanned back to
  // its "<"); names before `checked` were already looked at. From the start on, everything.
  constexpr std::size_t NAME = 10;  // "hyperlinks"
  std::string held;
  std::size_t checked = 0;
  bool found = false;
  std::uint64_t size = 0;
  std::array<char, 65'536> buffer{};
  while (size < limit) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - size));
    auto n = (*member)->read(std::span<char>(buffer.data(), want));
    if (!n) return std::nullopt;
    if (*n == 0) break;
    size += *n;
    held.append(buffer.data(), *n);
    if (found) continue;
    // Everything before the element is dropped here, and later pieces are appended without another
    // search.
    if (const auto start = hyperlinks_start(held, checked)) {
      held.erase(0, *start);
      found = true;
      continue;
    }
    if (held.size() < NAME) continue;
    // A name that starts before this point was complete in `held` and has been looked at; one that
    // starts later may still be cut. With 65,536 bytes held, the next search begins at 65,527.
    checked = held.size() - NAME + 1;
    // A name after a ">" with no "<" after it can never match, whatever comes before the ">".
    const std::size_t delimiter = held.find_last_of("<>", checked);
    // Keeps a tag that may be cut within its prefix or name. From "<c/><x:hyperl", `checked` is 4
    // and the "<" there is kept, so the next piece "inks>" completes "<x:hyperlinks>". `checked`
    // then moves down by what was dropped, to stay on the same byte.
    const std::size_t drop = delimiter != std::string::npos && held[delimiter] == '<' ? delimiter : checked;
    held.erase(0, drop);
    checked -= drop;
  }
  if (size > declared) return std::nullopt;
  // A readable part without links gives an empty string, distinct from none, and `read_links`
  // finds nothing in it.
  if (!found) return std::string();
  return held;
}

void read_links(std::string_view xml_text, const std::vector<std::tuple<std::string, std::string, std::string>>& rels,
                std::vector<CellNote>& list, Budget& budget) {
  const auto start = hyperlinks_start(xml_text);
  if (!start) return;
  // The byte limit can fall inside a multi-byte character, so the text is passed through
  // `lossy_utf8` before the reader gets it.
  const std::string text = encodings::lossy_utf8(xml_text.substr(*start));
  xml::pull::Reader reader(text);
  while (true) {
    const auto event = reader.next();
    if (!event || event->kind == EventKind::end_of_input) return;
    // Stops at the end of the element, so the rest of the sheet's XML is not parsed.
    if (event->kind == EventKind::end && local(event->name) == "hyperlinks") return;
    if ((event->kind != EventKind::start && event->kind != EventKind::empty) || local(event->name) != "hyperlink") {
      continue;
    }
    std::string ref = attribute(event->content, "ref").value_or("");
    const auto id = attribute(event->content, "id");
    const auto location = attribute(event->content, "location");
    std::optional<std::string> target;
    if (id) {
      // The search runs through to the end, so the last relationship with this id wins. An id
      // without a relationship leaves no target, and the link then rests on its location or is
      // skipped.
      for (const auto& [rel_id, type, resolved] : rels) {
        if (rel_id == *id) target = resolved;
      }
    }
    std::string link;
    if (target && location) {
      // A place inside another file joins both parts: "book.xlsx" and "Sheet2!A1" give
      // "book.xlsx#Sheet2!A1".
      link = *target + "#" + *location;
    } else if (target) {
      link = *target;
    } else if (location) {
      link = *location;
    } else {
      continue;
    }
    std::erase(ref, '$');
    const std::size_t colon = ref.find(':');
    const auto first = sheet_text::parse_cell_reference(std::string_view(ref).substr(0, colon));
    if (!first) continue;
    auto second = colon == std::string::npos ? std::nullopt
                                             : sheet_text::parse_cell_reference(std::string_view(ref).substr(colon + 1));
    // A missing or unreadable second corner makes the link cover the first cell alone.
    if (!second) second = first;
    // The corners may come in any order, so "C3:A1" covers the same cells as "A1:C3".
    const std::uint64_t top = std::min(first->row, second->row);
    const std::uint64_t bottom = std::max(first->row, second->row);
    const std::uint64_t left = std::min(first->column, second->column);
    const std::uint64_t right = std::max(first->column, second->column);
    // Counts the cells of this link, row by row, up to CELLS_PER_LINK. A link on A1:Z1000 spans
    // 26,000 cells: 384 whole rows and 16 cells of the next one get a note. Both loops test the
    // count, so that the outer one ends as well.
    std::size_t covered = 0;
    for (std::uint64_t row = top; row <= bottom && covered < CELLS_PER_LINK; ++row) {
      for (std::uint64_t column = left; column <= right && covered < CELLS_PER_LINK; ++column) {
        ++covered;
        if (!budget.add(list, CellNote{row - 1, column, sheet_text::CellNoteKind::Link, link})) return;
        // At the largest value the increment would wrap to zero and the loop would not end; the
        // same holds for the row below.
        if (column == UINT64_MAX) break;
      }
      if (row == UINT64_MAX) break;
    }
  }
}

}  // namespace notes_detail

NotesMap xlsx_cell_notes(const std::filesystem::path& path) {
  using namespace notes_detail;
  NotesMap notes;
  auto archive = zip::Archive::open(path);
  if (!archive) return notes;
  Budget budget;
  for (const auto& [sheet, part] : workbook::xlsx_sheet_parts(path)) {
    // Makes an entry for each sheet, even one that turns out to have no notes; the empty ones are
    // erased at the end.
    auto& list = notes[sheet];
    if (part.empty()) continue;
    const auto rels = workbook::part_relationships(path, part);
    for (const auto& [id, type, target] : rels) {
      // Only the end of the type is compared, because the namespace before it differs between the
      // variants of the format.
      if (!type.ends_with("/comments") || target.empty()) continue;
      if (const auto text = part_text(*archive, target, UINT64_MAX)) read_comments(*text, list, budget);
    }
    // Links come after the sheet's comments, so when the budget runs short the comments are kept
    // first.
    if (const auto text = links_text(*archive, part, LINK_SEARCH_LIMIT)) read_links(*text, rels, list, budget);
  }
  std::erase_if(notes, [](const auto& entry) { return entry.second.empty(); });
  return notes;
}

NotesMap ods_cell_notes(const std::filesystem::path& path) {
  using namespace notes_detail;
  NotesMap notes;
  auto archive = zip::Archive::open(path);
  if (!archive) return notes;
  const auto content = part_text(*archive, "content.xml", UINT64_MAX);
  if (!content) return notes;
  xml::pull::Reader reader(*content);
  Budget budget;
  std::optional<std::string> sheet;
  std::uint64_t row = 0;
  std::uint64_t row_repeat = 1;
  std::uint64_t column = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> cell;
  // A repeat count that is missing, zero, malformed or too large for 64 bits counts as one, so a
  // row or cell always moves the position on.
  const auto repeat = [](std::string_view tag, std::string_view name) -> std::uint64_t {
    const auto raw = attribute(tag, name);
    if (!raw) return 1;
    std::string_view digits = *raw;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || value == 0) return 1;
    return value;
  };
  // Adds without wrapping: a huge repeat count stops at the largest value, where wrapping would
  // bring later cells back to the top of the sheet.
  const auto add = [](std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
  const auto note = [&](std::string text, sheet_text::CellNoteKind kind) {
    if (!sheet || !cell || text.empty()) return;
    budget.add(notes[*sheet], CellNote{cell->first, cell->second, kind, std::move(text)});
  };
  while (true) {
    const auto event = reader.next();
    if (!event || event->kind == EventKind::end_of_input) break;
    const std::string_view name = local(event->name);
    const bool start = event->kind == EventKind::start;
    const bool empty = event->kind == EventKind::empty;
    // Reads the annotation through to its end tag, so links inside it are not taken for links of
    // the cell.
    if (start && name == "annotation" && cell) {
      std::string text;
      std::string author;
      int depth = 1;
      // Which part of the annotation the text belongs to. Only direct children, at depth 2, switch
      // it, and leaving one returns to the body. The date is dropped and the creator becomes the
      // author.
      enum class In { Body, Date, Creator } in = In::Body;
      while (depth > 0) {
        const auto inner = reader.next();
        // When the XML breaks off here, the text gathered so far still becomes a note.
        if (!inner || inner->kind == EventKind::end_of_input) break;
        const std::string_view inner_name = local(inner->name);
        if (inner->kind == EventKind::start) {
          ++depth;
          if (depth == 2 && inner_name == "date") in = In::Date;
          if (depth == 2 && inner_name == "creator") in = In::Creator;
          if (in == In::Body && inner_name == "p" && !text.empty()) text += '\n';
        } else if (inner->kind == EventKind::empty) {
          // Spaces, tabs and line breaks are elements here, not characters. Each becomes one
          // space, as runs are collapsed below anyway; only paragraphs start a new line.
          if (in == In::Body && (inner_name == "s" || inner_name == "tab" || inner_name == "line-break")) text += ' ';
        } else if (inner->kind == EventKind::end) {
          --depth;
          if (depth == 1) in = In::Body;
        } else if (in == In::Body) {
          append_text(text, *inner);
        } else if (in == In::Creator) {
          append_text(author, *inner);
        }
      }
      std::string lines;
      // Blank lines are left out, unlike in `trimmed_lines`: "a  b\n\n c" becomes "a b\nc".
      for (std::string_view line : encodings::lines(text)) {
        while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
        std::string collapsed = collapse_space(line);
        if (collapsed.empty()) continue;
        if (!lines.empty()) lines += '\n';
        lines += collapsed;
      }
      author = collapse_space(author);
      // An author without any text passes an empty string, which `note` drops.
      note(!author.empty() && !lines.empty() ? author + ": " + lines : lines, sheet_text::CellNoteKind::Comment);
      continue;
    }
    if (start || empty) {
      if (name == "table" && event->name.starts_with("table:")) {
        sheet = attribute(event->content, "name");
        row = 0;
      } else if (name == "table-row") {
        row_repeat = repeat(event->content, "number-rows-repeated");
        column = 0;
        // An empty row element has no end event, so the row moves on here; other rows do so at
        // their end tag, once their cells have been placed.
        if (empty) row = add(row, row_repeat);
      } else if (name == "table-cell" || name == "covered-table-cell") {
        const std::uint64_t n = repeat(event->content, "number-columns-repeated");
        // Keeps the position before the column moves on. At column 2 with a repeat of 3, notes go
        // to column 2 and the next cell is at 5. Covered cells count as well, or the cells after a
        // merge would shift left.
        if (start) cell = std::pair(row, column);
        column = add(column, n);
      } else if (name == "a" && cell) {
        if (auto href = attribute(event->content, "href")) note(std::move(*href), sheet_text::CellNoteKind::Link);
      }
    } else if (event->kind == EventKind::end) {
      if (name == "table-row") row = add(row, row_repeat);
      // Closes the cell, so that an annotation or link outside any cell is not noted on the last
      // one.
      if (name == "table-cell" || name == "covered-table-cell") cell.reset();
    }
  }
  return notes;
}

void sort_notes(NotesMap& notes) {
  for (auto& [sheet, list] : notes) {
    std::stable_sort(list.begin(), list.end());
    // `unique` only removes neighbours that are equal, so the sort has to come first.
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
}

}  // namespace quorvel::comparison::document::workbook_text
