/*
 * Turns notebook JSON into cells rendered as text lines, with a key per cell for comparing them.
 * read parses the text, checks its structure and renders the cells in order, working out where
 * each one starts in the final rendering. While a cell is rendered, its helpers append to two
 * shared lists: the visible lines, and full digests of content that the lines show only in part.
 * The key is built from both lists at the end, so code that shortens a payload or text must also
 * push its digest, or a change there would go unnoticed. The first structural problem ends the
 * read with an error.
 */
#include "formats/notebook/notebook.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "base/encodings/ascii.hpp"
#include "formats/json/document.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::comparison::notebook {

namespace {

using value::Node;

// The outermost value is level 1; notebooks are shallow, so deeper text is refused early.
constexpr std::size_t notebook_depth_limit = 127;
// Both limits apply to one text, such as one stream output, and not to a whole cell. Line breaks
// do not count towards the bytes.
constexpr std::size_t max_text_lines = 200;
constexpr std::size_t max_text_bytes = 20'000;
// Only the visible line is shortened to this many digits; the cell's key takes the full digest.
constexpr std::size_t shown_digest_digits = 16;

constexpr std::string_view failure_template = "{} notebook: {}";
constexpr std::string_view not_json_template = "it is not JSON ({})";
constexpr std::string_view no_cells = "it has no list of cells";
constexpr std::string_view old_format_template = "it is in notebook format {}; only format 4 is read";
constexpr std::string_view not_a_cell_template = "cell {} is not a notebook cell";
constexpr std::string_view more_lines_template = "# \u2026 {} more lines, compared by their SHA-256";

// The side appears in the message as given, but is passed to on_side in lower case. Any side other
// than "Left" or "Right" becomes the empty text there.
errors::AppError failure(std::string_view side, std::string_view reason) {
  return errors::AppError::on_side(
      errors::AppError::with_text(errors::AppError::Kind::InvalidNotebook, fmt::format(failure_template, side, reason)),
      side == "Left" ? "left" : side == "Right" ? "right" : "");
}

// Values written into a "#" line never break it.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

const Node* member(const Node& object, std::string_view name) { return object.get(name); }

std::optional<std::string_view> string_member(const Node& object, std::string_view name) {
  const Node* v = object.get(name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// A non-negative integer as written without fraction or exponent.
std::optional<std::uint64_t> count_of(const Node* v) {
  if (v == nullptr || !v->is_number() || v->as_number().form() != value::Number::Form::Unsigned) return std::nullopt;
  return v->as_number().as_u64();
}

// Null and the empty object count as no metadata, so a notebook with {} renders like one without
// the member.
bool shown_metadata(const Node* v) { return v != nullptr && !v->is_null() && !(v->is_object() && v->size() == 0); }

std::string sorted(const Node& v) {
  std::string out;
  write_sorted(v, out);
  return out;
}

// The pointers refer into `object`, so the result is usable only while that tree exists. Sorting
// pointers leaves the tree itself untouched.
std::vector<const value::Field*> fields_by_name(const Node& object) {
  std::vector<const value::Field*> fields;
  fields.reserve(object.size());
  for (const value::Field& field : object.fields()) fields.push_back(&field);
  std::sort(fields.begin(), fields.end(), [](const value::Field* a, const value::Field* b) { return a->name() < b->name(); });
  return fields;
}

// Decides whether a payload is rendered as lines or only as a size and digest.
// "application/geo+json" and "image/svg+xml" are text, "image/png" is not. The comparison is
// case-sensitive.
bool textual(std::string_view mime) {
  return mime.starts_with("text/") || mime == "application/json" || mime.ends_with("+json") ||
         mime == "application/javascript" || mime == "image/svg+xml";
}

// Each item starts with byte 0x01, and that byte is escaped inside items, so item borders stay
// unambiguous. Items "a" and "b" yield two separators, while one item holding a, 0x01, b yields
// one separator and a written-out \1. Doubling backslashes keeps a literal \1 in the text distinct
// from that escape.
void append_key_item(std::string& key, std::string_view item) {
  key += '\x01';
  for (const char c : item) {
    if (c == '\\') key += "\\\\";
    else if (c == '\x01') key += "\\1";
    else key += c;
  }
}

std::string key_of(const Cell& cell, const std::vector<std::string>& hashes) {
  std::string key = cell.cell_type;
  // Starts at 1 because the header line only repeats the type. The cell's number is left out too,
  // so a cell that merely moved keeps its key.
  for (std::size_t i = 1; i < cell.lines.size(); ++i) append_key_item(key, cell.lines[i]);
  for (const std::string& hash : hashes) append_key_item(key, hash);
  return key;
}

void render_attachments(const Node* attachments, std::vector<std::string>& lines, std::vector<std::string>& hashes) {
  if (attachments == nullptr || !attachments->is_object()) return;
  // File names are sorted, so their order in the notebook does not affect the lines or the key.
  // Entries under one name keep their stored order.
  for (const value::Field* name : fields_by_name(*attachments)) {
    if (!name->value.is_object()) continue;
    for (const value::Field& data : name->value.fields()) {
      auto [size, digest] = binary_size_and_hash(&data.value);
      lines.push_back(fmt::format("# attachment {}: {}, {} bytes, SHA-256 {}", escaped(name->name()), escaped(data.name()), size,
                                  std::string_view(digest).substr(0, shown_digest_digits)));
      // Moved only after the line above has taken its prefix from the digest.
      hashes.push_back(std::move(digest));
    }
  }
}

// Parts switched off by the flags reach neither the lines nor the key, so cells differing only
// there compare as equal. The metadata lines come before the source, outputs and attachments after
// it.
Cell render_cell(const Node& node, std::size_t number, bool include_outputs, bool include_metadata) {
  Cell cell;
  cell.number = number;
  const std::optional<std::string_view> type = string_member(node, "cell_type");
  cell.cell_type = type ? escaped(*type) : std::string("unknown");
  cell.lines.push_back(fmt::format("# %% [{}]", cell.cell_type));
  if (include_metadata) {
    if (auto id = string_member(node, "id")) cell.lines.push_back(fmt::format("# id: {}", escaped(*id)));
    if (const Node* metadata = member(node, "metadata"); shown_metadata(metadata))
      cell.lines.push_back(fmt::format("# metadata: {}", sorted(*metadata)));
  }
  cell.source = joined(member(node, "source"));
  // Splitting drops the kind of line break, so sources that differ only in LF against CR LF get
  // the same key, although `source` keeps the original breaks.
  for (std::string& line : text_lines(cell.source)) cell.lines.push_back(std::move(line));
  std::vector<std::string> hashes;
  if (include_outputs) {
    // This tests the type as stored, not the escaped copy. A missing type compares unequal, so
    // such a cell shows no outputs.
    if (type == "code") {
      const auto count = count_of(member(node, "execution_count"));
      cell.lines.push_back(count ? fmt::format("# execution count: {}", *count) : std::string("# execution count: none"));
      if (const Node* outputs = member(node, "outputs"); outputs != nullptr && outputs->is_array()) {
        std::size_t k = 0;
        // Numbers start at 1 and follow the position in the list; an output that is not an object
        // still uses one up.
        for (const Node& output : outputs->items()) render_output(output, ++k, cell.lines, hashes);
      }
    }
    // Attachments are rendered for any cell type, unlike outputs.
    render_attachments(member(node, "attachments"), cell.lines, hashes);
  }
  // Has to come last: lines or digests added after this would be missing from the key.
  cell.key = key_of(cell, hashes);
  return cell;
}

std::vector<std::string> header_of(const Node& root) {
  std::vector<std::string> header;
  const auto format = count_of(root.get("nbformat"));
  const auto minor = count_of(root.get("nbformat_minor"));
  // A minor version is shown only beside a major one. The header gets at least one line in every
  // case, which lets read tell from an empty header that metadata is off.
  if (format && minor) header.push_back(fmt::format("# notebook: nbformat {}.{}", *format, *minor));
  else if (format) header.push_back(fmt::format("# notebook: nbformat {}", *format));
  else header.emplace_back("# notebook");
  if (const Node* metadata = root.get("metadata"); shown_metadata(metadata))
    header.push_back(fmt::format("# metadata: {}", sorted(*metadata)));
  return header;
}

// Lets Base64 that was wrapped or indented pass the strict decoder. ASCII is tested byte by byte;
// longer sequences are decoded to test the character, then copied as their original bytes.
std::string without_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (!encodings::is_unicode_white_space(byte)) out += text[i];
      ++i;
      continue;
    }
    const std::size_t start = i;
    const char32_t c = encodings::next_code_point(text, i);
    if (!encodings::is_unicode_white_space(c)) out.append(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::expected<Notebook, errors::AppError> read(std::string_view text, std::string_view side, bool include_outputs,
                                               bool include_metadata) {
  // A byte order mark is not part of JSON's grammar, so it is removed before the strict parse.
  if (text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(encodings::utf8_byte_order_mark.size());
  auto document = json::read_strict_document(text, notebook_depth_limit);
  if (!document) return std::unexpected(failure(side, fmt::format(not_json_template, document.error())));
  // `root` and the nodes below point into `document`, which must stay alive through the loop. The
  // finished Notebook holds its own strings and does not depend on it.
  const Node& root = document->root();
  if (!root.is_object()) return std::unexpected(failure(side, no_cells));
  // Checked before the cells because format 3 keeps them inside worksheets and would otherwise be
  // reported as having none. A version that is missing or not a plain whole number passes here and
  // is judged by its cells alone.
  if (const auto format = count_of(root.get("nbformat")); format && *format <= 3)
    return std::unexpected(failure(side, fmt::format(old_format_template, *format)));
  const Node* cells = root.get("cells");
  if (cells == nullptr || !cells->is_array()) return std::unexpected(failure(side, no_cells));
  Notebook notebook;
  if (include_metadata) notebook.header = header_of(root);
  // The extra 1 is the empty line that write_rendering puts after the header: two header lines
  // occupy 0 and 1, so the first cell starts at 3.
  notebook.first_cell_line = notebook.header.empty() ? 0 : notebook.header.size() + 1;
  notebook.cells.reserve(cells->size());
  std::size_t line = notebook.first_cell_line;
  std::size_t number = 0;
  for (const Node& node : cells->items()) {
    ++number;
    // One bad entry rejects the whole notebook, and the cells already rendered are discarded.
    if (!node.is_object()) return std::unexpected(failure(side, fmt::format(not_a_cell_template, number)));
    Cell cell = render_cell(node, number, include_outputs, include_metadata);
    cell.first_line = line;
    // Has to match write_rendering, which ends each cell with an empty line. A cell of 4 lines
    // starting at 3 puts the next one at 8.
    line += cell.lines.size() + 1;
    notebook.cells.push_back(std::move(cell));
  }
  notebook.rendering = write_rendering(notebook.header, notebook.cells);
  return notebook;
}

std::string write_rendering(const std::vector<std::string>& header, const std::vector<Cell>& cells) {
  std::size_t size = 0;
  for (const std::string& line : header) size += line.size() + 1;
  for (const Cell& cell : cells)
    for (const std::string& line : cell.lines) size += line.size() + 1;
  std::string out;
  // Room for the empty line after each cell and the one after the header. Header "h" and one cell
  // with "a" and "b" need 2 + 4 + 2 = 8 bytes.
  out.reserve(size + cells.size() + 1);
  for (const std::string& line : header) (out += line) += '\n';
  if (!header.empty()) out += '\n';
  for (const Cell& cell : cells) {
    for (const std::string& line : cell.lines) (out += line) += '\n';
    out += '\n';
  }
  return out;
}

// Makes objects that differ only in member order come out as the same text: {"b":1,"a":[2]}
// becomes {"a":[2],"b":1}. Array order carries meaning and is kept. The recursion goes as deep as
// the value, which the parser's depth limit bounds for notebooks loaded through read.
void write_sorted(const Node& v, std::string& out) {
  if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const Node& item : v.items()) {
      if (!first) out += ',';
      first = false;
      write_sorted(item, out);
    }
    out += ']';
  } else if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const value::Field* field : fields_by_name(v)) {
      if (!first) out += ',';
      first = false;
      value::append_json_string(out, field->name());
      out += ':';
      write_sorted(field->value, out);
    }
    out += '}';
  } else {
    value::append_compact_json(out, v);
  }
}

std::string joined(const Node* v) {
  if (v == nullptr) return {};
  if (v->is_string()) return std::string(v->as_string());
  // No separator is added because notebook lists carry the line breaks inside their items: "a\n"
  // and "b" give "a\nb". Items that are not strings are skipped.
  std::string out;
  if (v->is_array())
    for (const Node& item : v->items())
      if (item.is_string()) out += item.as_string();
  return out;
}

std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.emplace_back(text.substr(start, i - start));
    // Steps over the LF of a CR LF pair, which would otherwise add an empty line. Thus "a\r\n\nb"
    // gives "a", "" and "b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

void push_text(std::string_view text, std::vector<std::string>& lines, std::vector<std::string>& hashes) {
  std::vector<std::string> all = text_lines(text);
  std::size_t added = 0;
  std::size_t bytes = 0;
  // Takes whole lines only and stops at the first that would exceed a limit. A text of 250 short
  // lines shows 200 and reports 50 more; a single line of 30,000 bytes shows nothing but the
  // count.
  while (added < all.size() && added < max_text_lines && bytes + all[added].size() <= max_text_bytes) {
    bytes += all[added].size();
    lines.push_back(std::move(all[added]));
    ++added;
  }
  // A text shown in full needs no digest, since its lines are already in the key.
  if (added == all.size()) return;
  lines.push_back(fmt::format(more_lines_template, all.size() - added));
  // Covers the whole text, including the lines shown and the original line breaks, so a change in
  // the hidden tail still changes the key.
  hashes.push_back(sha256_hex(text));
}

std::pair<std::size_t, std::string> binary_size_and_hash(const Node* v) {
  const std::string text = joined(v);
  // White space is dropped first, so the same payload wrapped differently gets the same digest:
  // "aGk=" with or without a final line break is 2 bytes. If decoding fails, the size and digest
  // are of the text as stored, white space included.
  if (auto bytes = decode_base64(without_white_space(text))) return {bytes->size(), sha256_hex(*bytes)};
  return {text.size(), sha256_hex(text)};
}

void render_output(const Node& output, std::size_t k, std::vector<std::string>& lines, std::vector<std::string>& hashes) {
  if (!output.is_object()) {
    lines.push_back(fmt::format("# output {}: output", k));
    return;
  }
  // Only "error" and "stream" have their own layout; other types are rendered from their `data`
  // member.
  const std::string_view type = string_member(output, "output_type").value_or("output");
  if (type == "error") {
    lines.push_back(fmt::format("# output {}: error {}: {}", k, escaped(string_member(output, "ename").value_or("Error")),
                                escaped(string_member(output, "evalue").value_or(""))));
    if (const Node* traceback = output.get("traceback"); traceback != nullptr && traceback->is_array()) {
      std::string text;
      bool first = true;
      for (const Node& item : traceback->items()) {
        if (!item.is_string()) continue;
        // A flag is used, not a test for empty text, so that an empty first item still keeps its
        // line break.
        if (!first) text += '\n';
        first = false;
        text += without_terminal_colours(item.as_string());
      }
      push_text(text, lines, hashes);
    }
    return;
  }
  if (type == "stream") {
    lines.push_back(fmt::format("# output {}: stream {}", k, escaped(string_member(output, "name").value_or("stream"))));
    push_text(joined(output.get("text")), lines, hashes);
    return;
  }
  const Node* data = output.get("data");
  // An output without data still leaves a line, so adding or removing it changes the cell's key.
  if (data == nullptr || !data->is_object() || data->size() == 0) {
    lines.push_back(fmt::format("# output {}: {}", k, escaped(type)));
    return;
  }
  // One output may offer the same result in several formats; each gets its own line under the same
  // number. Sorting by name keeps their order in the notebook from mattering.
  for (const value::Field* field : fields_by_name(*data)) {
    if (textual(field->name())) {
      lines.push_back(fmt::format("# output {}: {} {}", k, escaped(type), escaped(field->name())));
      const Node& v = field->value;
      // Strings and lists are joined as stored text. Other values, such as a JSON object, are
      // written with sorted members so that member order makes no difference.
      push_text(v.is_string() || v.is_array() ? joined(&v) : sorted(v), lines, hashes);
    } else {
      auto [size, digest] = binary_size_and_hash(&field->value);
      lines.push_back(fmt::format("# output {}: {} {}, {} bytes, SHA-256 {}", k, escaped(type), escaped(field->name()), size,
                                  std::string_view(digest).substr(0, shown_digest_digits)));
      hashes.push_back(std::move(digest));
    }
  }
}

std::string without_terminal_colours(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bounds test comes before the look at the next byte. An ESC at the very end, or one not
    // followed by "[", is kept as ordinary text.
    if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') {
      out += text[i];
      continue;
    }
    // In ESC "[0;31mred" the scan stops at "m" and the loop goes on with "r", leaving "red". A
    // sequence without a letter swallows the rest of the text.
    std::size_t end = i + 2;
    while (end < text.size() && !((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= 'a' && text[end] <= 'z'))) ++end;
    i = end;  // the letter, or the end of the text
  }
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  // Empty text passes and decodes to an empty payload, which differs from the failure result.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::array<int, 4> digits{};
    std::size_t padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // Padding is accepted only in the last two places of the final group; elsewhere "=" goes on
      // to the digit lookup.
      if (c == '=' && last && j >= 2) {
        ++padding;
        digits[j] = 0;
        continue;
      }
      if (padding > 0) return std::nullopt;  // a digit after padding
      digits[j] = encodings::base64_digit(c);
      if (digits[j] < 0) return std::nullopt;
    }
    // Four 6-bit digits form 24 bits, or three bytes. "YQ==" has digits 24 and 16, giving
    // 0x610000; with two paddings only the top byte, "a", is written.
    const std::uint32_t group = (static_cast<std::uint32_t>(digits[0]) << 18) | (static_cast<std::uint32_t>(digits[1]) << 12) |
                                (static_cast<std::uint32_t>(digits[2]) << 6) | static_cast<std::uint32_t>(digits[3]);
    out += static_cast<char>((group >> 16) & 0xFF);
    if (padding < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

}  // namespace quorvel::comparison::notebook
