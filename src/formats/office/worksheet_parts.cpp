/*
 * Turns the worksheet parts of an xlsx package into lines such as "C5=a", grouped under one header
 * for each sheet. extract_xlsx_parts first reads the shared strings into a table, then goes
 * through the parts in the order given and lets write_part append each sheet to one output string.
 * write_part streams the XML, works out where every cell stands and passes its gathered text to
 * cell_value, which looks up shared strings by index. A parser error ends only the part being
 * read, and what was gathered before it is kept.
 */
#include "formats/office/worksheet_parts.hpp"

#include <charconv>
#include <optional>
#include <vector>

#include "formats/workbook/sheet_text/cell_text.hpp"
#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::document {

namespace worksheet_detail {

using xml::pull::EventKind;
constexpr std::string_view SHEET_PREFIX = "xl/worksheets/sheet";

std::string_view local(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A reference is tried as a predefined entity first, then as a character number; one that is
// neither adds nothing.
void add_text(std::string& out, const xml::pull::Event& event) {
  if (event.kind == EventKind::text || event.kind == EventKind::cdata) {
    out.append(event.content);
  } else if (event.kind == EventKind::reference) {
    if (const auto c = xml::pull::predefined_entity(event.content)) out.push_back(*c);
    else if (const auto code = xml::pull::character_reference(event.content)) encodings::append_utf8(out, *code);
  }
}

// An attribute by its whole written name, unescaped.
std::optional<std::string> written(std::string_view tag, std::string_view name) {
  xml::pull::Attributes attributes(tag);
  while (auto next = attributes.next()) {
    // A malformed attribute ends the search, so a wanted attribute written after it is not found.
    if (!*next) return std::nullopt;
    if ((*next)->name != name) continue;
    auto value = xml::pull::normalize_attribute_value((*next)->value);
    return value ? std::optional(std::move(*value)) : std::nullopt;
  }
  return std::nullopt;
}

// The whole text must be digits after at most one plus sign, which from_chars would not accept
// itself: "+5" gives 5, while "++5", "-1", "5a", empty text and numbers too large for 64 bits give
// none.
std::optional<std::uint64_t> unsigned_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A string's position in the result is the index that cells of type "s" refer to, so each string
// item must add exactly one entry, even when it has no text.
std::vector<std::string> shared_strings(const PartList& parts) {
  std::vector<std::string> strings;
  const auto part = std::find_if(parts.begin(), parts.end(), [](const auto& p) { return p.first == "xl/sharedStrings.xml"; });
  if (part == parts.end()) return strings;
  xml::pull::Reader reader(part->second);
  std::optional<std::string> open;
  int phonetic = 0;
  bool taking = false;
  while (true) {
    const auto event = reader.next();
    if (!event || event->kind == EventKind::end_of_input) break;
    const std::string_view name = local(event->name);
    if (event->kind == EventKind::start) {
      // Text inside a phonetic guide is passed over; text in several rich text runs joins into one
      // string.
      if (name == "si") open = std::string();
      else if (name == "rPh") ++phonetic;
      else if (name == "t") taking = phonetic == 0;
    } else if (event->kind == EventKind::empty) {
      // An empty-element item still takes its place, or all later indexes would be off by one.
      if (name == "si") strings.emplace_back();
    } else if (event->kind == EventKind::end) {
      if (name == "si" && open) {
        strings.push_back(std::move(*open));
        open.reset();
      } else if (name == "rPh") {
        phonetic = std::max(phonetic - 1, 0);
      } else if (name == "t") {
        taking = false;
      }
    } else if (open && taking) {
      add_text(*open, *event);
    }
  }
  return strings;
}

std::string cell_value(std::string_view type, const std::string& buffer, const std::vector<std::string>& strings) {
  if (type == "b") {
    const std::string_view trimmed = encodings::trim(buffer);
    if (trimmed == "0") return "false";
    if (trimmed == "1") return "true";
    return std::string(trimmed);
  }
  if (type == "s") {
    const auto index = unsigned_number(encodings::trim(buffer));
    // An index past the table falls through to the next line, which gives the index as written,
    // marked as text.
    if (index && *index < strings.size()) return sheet_text::text_cell_text(strings[*index]);
    return sheet_text::text_cell_text(buffer);
  }
  if (type == "str" || type == "inlineStr") return sheet_text::text_cell_text(buffer);
  // Other types keep their stored text untouched, blanks at the ends included.
  return buffer;
}

// Here row and column hold the place of the next cell that names none. Rows count from 1 and
// columns from 0, so column 0 is written as A.
void write_part(std::string& out, std::string_view text, const std::vector<std::string>& strings) {
  xml::pull::Reader reader(text);
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  bool current = false;
  bool capture = false;
  std::string type;
  std::string buffer;
  std::uint64_t cell_row = 0;
  std::uint64_t cell_column = 0;
  // Stops at the largest number instead of wrapping round to 0.
  const auto plus_one = [](std::uint64_t n) { return n == UINT64_MAX ? n : n + 1; };
  while (true) {
    const auto event = reader.next();
    if (!event || event->kind == EventKind::end_of_input) return;
    const std::string_view name = local(event->name);
    const bool start = event->kind == EventKind::start;
    if ((start || event->kind == EventKind::empty) && name == "row") {
      const auto r = written(event->content, "r");
      const auto number = r ? unsigned_number(*r) : std::nullopt;
      // A row without a usable number follows the one before: after row 5 comes 6, and the first
      // is 1 because the count starts at 0.
      row = number ? *number : plus_one(row);
      column = 0;
    } else if ((start || event->kind == EventKind::empty) && name == "c") {
      const auto r = written(event->content, "r");
      const auto reference = r ? sheet_text::parse_cell_reference(*r) : std::nullopt;
      cell_row = reference ? reference->row : (row == 0 ? 1 : row);
      cell_column = reference ? reference->column : column;
      // A cell's own reference moves the position for those after it: after C5, a cell without a
      // reference is D5.
      row = cell_row;
      column = plus_one(cell_column);
      // An empty-element cell moves the position on but has no end tag to write it, so it must not
      // become current.
      current = start;
      type = start ? written(event->content, "t").value_or("") : "";
      buffer.clear();
    } else if (start && current && (name == "v" || name == "t")) {
      capture = true;
    } else if (event->kind == EventKind::end && (name == "v" || name == "t")) {
      capture = false;
    } else if (event->kind == EventKind::end && name == "c" && current) {
      current = false;
      const std::string value = cell_value(type, buffer, strings);
      // No line is written for an empty value, though its column has already been counted.
      if (value.empty()) continue;
      sheet_text::push_column_name(out, cell_column);
      out += std::to_string(cell_row);
      out += '=';
      sheet_text::append_escaped_spreadsheet_text(out, value);
      out += '\n';
    } else if (capture && current) {
      add_text(buffer, *event);
    }
  }
}

}  // namespace worksheet_detail

std::string extract_xlsx_parts(const PartList& parts) {
  using namespace worksheet_detail;
  std::string out;
  if (parts.empty()) return out;
  // Read before any sheet, since the string table may come anywhere in the part list.
  const std::vector<std::string> strings = shared_strings(parts);
  for (const auto& [name, text] : parts) {
    if (!name.starts_with(SHEET_PREFIX)) continue;
    std::string_view number = std::string_view(name).substr(SHEET_PREFIX.size());
    const std::size_t xml_at = number.rfind(".xml");
    // The text between the prefix and the last ".xml" names the sheet: "sheet10.xml" gives "10".
    // Without ".xml" the name is just "Sheet".
    number = xml_at == std::string_view::npos ? std::string_view() : number.substr(0, xml_at);
    // Every line already ends with a line feed, so this one leaves a blank line between sheets.
    if (!out.empty()) out += '\n';
    out += "[sheet=Sheet";
    sheet_text::append_escaped_spreadsheet_text(out, number);
    out += "]\n";
    write_part(out, text, strings);
  }
  return out;
}

}  // namespace quorvel::comparison::document
