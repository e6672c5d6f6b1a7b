/*
 * Reads XML-based Excel workbooks and lists the parts and relationships of a package. open_xlsx
 * loads the sheet list, then the shared strings and style kinds that cells point to by index, so
 * loading has to finish before read_cells is called. Worksheets and the string table are streamed,
 * while the smaller parts are read whole. In a sheet, read_sheet gathers the pieces of a cell from
 * XML events, typed_value turns them into a value, and the sink gets value and formula together in
 * one cell. The two functions at the end answer questions about structure without reading cells.
 */
#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "formats/workbook/internal/parts.hpp"
#include "formats/workbook/internal/readers.hpp"
#include "formats/workbook/number_formats.hpp"
#include "formats/workbook/shared_formula.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::workbook::internal {

namespace xlsx_detail {

using xml::pull::EventKind;
constexpr std::string_view PREFIX = "Xlsx error: ";

struct Relationship {
  std::string type;
  std::string target;  // resolved inside the package (empty when it would leave it), or external as written
  bool external = false;
};

// Keeps what follows the last slash, so "a/b/styles" gives "styles" and a type without a slash is
// returned whole. The result is a view into the argument, which must stay alive while it is used.
std::string_view type_tail(std::string_view type) {
  const std::size_t slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

// "_x000D_" and its kin: characters XML cannot hold, as the writers of these files escape them.
std::string decode_escapes(std::string text) {
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape is exactly seven characters: "_x", four hex digits and "_". The bound i + 6 makes
    // sure the closing underscore can be looked at.
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      unsigned code = 0;
      const auto [end, error] = std::from_chars(text.data() + i + 2, text.data() + i + 6, code, 16);
      // Requiring the parse to end at the fourth digit rejects sequences such as "_x00G1_", which
      // are then copied as ordinary text.
      if (error == std::errc{} && end == text.data() + i + 6) {
        // Codes in the surrogate range have no UTF-8 form and become U+FFFD.
        encodings::append_utf8(out, static_cast<char32_t>(code >= 0xD800 && code < 0xE000 ? 0xFFFD : code));
        // Together with the loop's own step this skips all seven characters. Decoded output is not
        // scanned again, so "_x005F_x000D_" becomes the literal text "_x000D_" and not a carriage
        // return.
        i += 6;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Maps relationship ids to types and targets, resolving internal targets against the folder of the
// part that owns them. Entries without an id are skipped, and the first of two equal ids is kept.
std::expected<std::unordered_map<std::string, Relationship>, Failure> read_relationships(const zip::Archive& archive,
                                                                                          std::string_view part,
                                                                                          std::string_view folder) {
  auto text = read_part(archive, part, PREFIX);
  if (!text) return std::unexpected(text.error());
  std::unordered_map<std::string, Relationship> out;
  XmlParts xml(*text, PREFIX, part);
  while (true) {
    auto event = xml.next();
    if (!event) return std::unexpected(event.error());
    if (event->kind == EventKind::end_of_input) break;
    if ((event->kind != EventKind::start && event->kind != EventKind::empty) ||
        local_name(event->name) != "Relationship") {
      continue;
    }
    auto id = XmlParts::attribute(event->content, "Id");
    if (!id) continue;
    Relationship relationship;
    relationship.type = XmlParts::attribute(event->content, "Type").value_or("");
    const auto mode = XmlParts::attribute(event->content, "TargetMode");
    const auto target = XmlParts::attribute(event->content, "Target");
    if (target && mode == "External") {
      relationship.target = *target;  // a text to show, never a part to open
      relationship.external = true;
    } else if (target) {
      relationship.target = resolve_target(folder, *target).value_or("");
    }
    out.emplace(std::move(*id), std::move(relationship));
  }
  return out;
}

class XlsxWorkbook final : public Workbook {
 public:
  explicit XlsxWorkbook(zip::Archive archive) : archive_(std::move(archive)) {}
  // The sheets and their parts, then (with `values`) the shared strings and styles cells need.
  std::expected<void, Failure> load(bool values = true);

  Kind kind() const noexcept override { return Kind::Xlsx; }
  const std::vector<Sheet>& sheets() const noexcept override { return sheets_; }
  std::expected<void, Failure> read_cells(std::size_t sheet, Pass pass, const CellSink& sink) override;
  // Gives the uncompressed size of the sheet's part, or 0 when the index is out of range, the
  // sheet has no part or the package does not contain it.
  std::uint64_t stored_size(std::size_t sheet) const override {
    const auto index = sheet < parts_.size() && !parts_[sheet].empty() ? archive_.find(parts_[sheet]) : std::nullopt;
    return index ? archive_.entries()[*index].uncompressed_size : 0;
  }
  const std::string& part(std::size_t sheet) const { return parts_.at(sheet); }

 private:
  std::expected<void, Failure> load_shared_strings(const std::string& part);
  std::expected<void, Failure> read_shared_strings(PartStream& stream, const std::string& part, std::uint64_t declared);
  std::expected<void, Failure> read_sheet(PartStream& stream, const std::string& part, const CellSink& sink);
  void reserve_strings(std::string_view sst_tag, std::uint64_t declared);
  std::expected<void, Failure> load_styles(const std::string& part);
  std::expected<Value, Failure> typed_value(std::string_view type, std::string_view style, std::string&& raw,
                                            std::string&& inline_text) const;

  zip::Archive archive_;
  std::vector<Sheet> sheets_;
  std::vector<std::string> parts_;  // per sheet
  // Cell values hold pointers to these strings, so the table must not change once cells have been
  // handed out, and the workbook must outlive those values.
  std::vector<std::string> shared_strings_;
  std::vector<FormatKind> styles_;
  bool system_1904_ = false;
};

// Relationships are read before the workbook's XML is walked, since a sheet element names its part
// by id. With values false the sheet list is complete, but the strings and styles stay empty, so
// cells must not be read from such an object.
std::expected<void, Failure> XlsxWorkbook::load(bool values) {
  constexpr std::string_view WORKBOOK = "xl/workbook.xml";
  auto text = read_part(archive_, WORKBOOK, PREFIX);
  if (!text) return std::unexpected(text.error());
  auto relationships = read_relationships(archive_, "xl/_rels/workbook.xml.rels", "xl");
  if (!relationships) return std::unexpected(relationships.error());
  XmlParts xml(*text, PREFIX, WORKBOOK);
  while (true) {
    auto event = xml.next();
    if (!event) return std::unexpected(event.error());
    if (event->kind == EventKind::end_of_input) break;
    if (event->kind != EventKind::start && event->kind != EventKind::empty) continue;
    const std::string_view name = local_name(event->name);
    if (name == "workbookPr") {
      const auto flag = XmlParts::attribute(event->content, "date1904");
      system_1904_ = flag && (*flag == "1" || *flag == "true");
    } else if (name == "sheet") {
      Sheet sheet;
      sheet.name = XmlParts::attribute(event->content, "name").value_or("");
      const auto state = XmlParts::attribute(event->content, "state");
      if (state == "hidden") sheet.visibility = Visibility::Hidden;
      if (state == "veryHidden") sheet.visibility = Visibility::VeryHidden;
      const auto id = XmlParts::attribute(event->content, "id");
      const auto found = id ? relationships->find(*id) : relationships->end();
      // Covers both a missing id and an unknown one; either fails the whole workbook.
      if (found == relationships->end()) return std::unexpected(Failure{std::string(PREFIX) + "Relationship not found"});
      const std::string_view type = type_tail(found->second.type);
      if (type == "chartsheet") sheet.kind = SheetKind::ChartSheet;
      if (type == "dialogsheet") sheet.kind = SheetKind::DialogSheet;
      if (type == "xlMacrosheet" || type == "xlIntlMacrosheet") sheet.kind = SheetKind::MacroSheet;
      sheets_.push_back(std::move(sheet));
      // Pushed together with the sheet so the two vectors share an index. An external target is
      // stored as empty, which makes read_cells refuse the sheet instead of looking for the text
      // as a part.
      parts_.push_back(found->second.external ? std::string() : found->second.target);
    }
  }
  if (!values) return {};
  // These usual names apply unless a relationship inside the package names another part.
  std::string strings = "xl/sharedStrings.xml";
  std::string styles = "xl/styles.xml";
  for (const auto& [id, relationship] : *relationships) {
    const std::string_view type = type_tail(relationship.type);
    if (relationship.external || relationship.target.empty()) continue;
    if (type == "sharedStrings") strings = relationship.target;
    if (type == "styles") styles = relationship.target;
  }
  if (auto loaded = load_shared_strings(strings); !loaded) return loaded;
  return load_styles(styles);
}

std::expected<void, Failure> XlsxWorkbook::load_shared_strings(const std::string& part) {
  const auto index = archive_.find(part);
  if (!index) return {};
  auto stream = PartStream::open(archive_, part, PREFIX);
  if (!stream) return std::unexpected(stream.error());
  auto read = read_shared_strings(*stream, part, archive_.entries()[*index].uncompressed_size);
  // Asked for whatever the outcome of the read, and it takes precedence: damage in the compressed
  // data is the cause behind an XML error it brings about, and it may also lie past the point
  // where the XML ended.
  if (auto damaged = stream->failure_after_rest()) return std::unexpected(std::move(*damaged));
  return read;
}

// Joins the text runs of an item into one string. An item with the runs "ab" and "c" and a
// phonetic run "x" between them gives "abc", because text inside phonetic runs is left out.
std::expected<void, Failure> XlsxWorkbook::read_shared_strings(PartStream& stream, const std::string& part,
                                                              std::uint64_t declared) {
  XmlParts xml(stream, PREFIX, part);
  std::string current;
  bool in_item = false;
  int in_text = 0;
  int in_phonetic = 0;
  while (true) {
    auto event = xml.next();
    if (!event) return std::unexpected(event.error());
    if (event->kind == EventKind::end_of_input) break;
    const std::string_view name = local_name(event->name);
    switch (event->kind) {
      case EventKind::start:
        if (is_name(name, "si")) {
          in_item = true;
          current.clear();
        } else if (is_name(name, "sst")) {
          reserve_strings(event->content, declared);
        } else if (is_name(name, "t")) {
          ++in_text;
        } else if (is_name(name, "rPh")) {
          ++in_phonetic;
        }
        break;
      case EventKind::empty:
        // An empty item still takes a slot; skipping it would shift the index of the strings after
        // it.
        if (is_name(name, "si")) shared_strings_.emplace_back();
        break;
      case EventKind::end:
        if (is_name(name, "si") && in_item) {
          // Escapes are decoded after the runs are joined, so the item is scanned once as a whole.
          shared_strings_.push_back(decode_escapes(std::move(current)));
          current.clear();
          in_item = false;
        } else if (is_name(name, "t") && in_text > 0) {
          --in_text;
        } else if (is_name(name, "rPh") && in_phonetic > 0) {
          --in_phonetic;
        }
        break;
      default:
        // Text counts only inside a text element of an item, which keeps out the whitespace
        // between elements.
        if (in_item && in_text > 0 && in_phonetic == 0) XmlParts::append_text(current, *event);
        break;
    }
  }
  return {};
}

// The table is sized once from the count the part announces: grown by doubling, a large one frees
// blocks of megabytes while both sides' cells are being read, and where the allocator then puts the
// later large blocks (so the peak memory) would turn on timing. A count past what the part could
// hold as "<si><t></t></si>" items is taken down to that, so that a made-up count reserves at most
// twice the part's size; empty items beyond it grow the table as usual.
void XlsxWorkbook::reserve_strings(std::string_view sst_tag, std::uint64_t declared) {
  const auto count = XmlParts::attribute(sst_tag, "uniqueCount");
  std::uint64_t items = 0;
  // Without a readable count nothing is reserved and the table just grows as items arrive.
  if (!count || std::from_chars(count->data(), count->data() + count->size(), items).ec != std::errc{}) return;
  // The shortest such item is 16 bytes long, so a part of 1,600 bytes that announces 1,000,000
  // strings reserves 100 slots.
  shared_strings_.reserve(static_cast<std::size_t>(std::min(items, declared / 16)));
}

// Collects the format id of each cell format in order, then resolves them against the custom
// formats. Doing it in two steps means a custom format may stand anywhere in the part.
std::expected<void, Failure> XlsxWorkbook::load_styles(const std::string& part) {
  if (!archive_.find(part)) return {};
  auto text = read_part(archive_, part, PREFIX);
  if (!text) return std::unexpected(text.error());
  XmlParts xml(*text, PREFIX, part);
  std::unordered_map<std::uint32_t, FormatKind> custom;
  std::vector<std::uint32_t> format_ids;
  bool in_cell_formats = false;
  while (true) {
    auto event = xml.next();
    if (!event) return std::unexpected(event.error());
    if (event->kind == EventKind::end_of_input) break;
    const std::string_view name = local_name(event->name);
    if (event->kind == EventKind::end && name == "cellXfs") in_cell_formats = false;
    if (event->kind != EventKind::start && event->kind != EventKind::empty) continue;
    if (name == "cellXfs") {
      // An empty element brings no end event, so treating it as open would make later xf elements
      // outside the list count as cell formats.
      in_cell_formats = event->kind == EventKind::start;
    } else if (name == "numFmt") {
      const auto id = XmlParts::attribute(event->content, "numFmtId");
      const auto code = XmlParts::attribute(event->content, "formatCode");
      std::uint32_t number = 0;
      if (id && code && std::from_chars(id->data(), id->data() + id->size(), number).ec == std::errc{}) {
        custom[number] = format_code_kind(*code);
      }
    } else if (name == "xf" && in_cell_formats) {
      const auto id = XmlParts::attribute(event->content, "numFmtId");
      std::uint32_t number = 0;
      // A missing or unreadable id leaves 0, and the entry is added all the same, because its
      // position is the style index cells refer to.
      if (id) std::from_chars(id->data(), id->data() + id->size(), number);
      format_ids.push_back(number);
    }
  }
  styles_.reserve(format_ids.size());
  for (std::uint32_t id : format_ids) {
    const auto found = custom.find(id);
    styles_.push_back(found != custom.end() ? found->second : builtin_format_kind(id));
  }
  return {};
}

// Matches the error text exactly. Nothing is returned for an unknown one, which lets typed_value
// keep it as plain text.
std::optional<ErrorValue> error_value(std::string_view text) {
  static constexpr std::pair<std::string_view, ErrorValue> ERRORS[] = {
      {"#DIV/0!", ErrorValue::Div0}, {"#N/A", ErrorValue::NA},     {"#NAME?", ErrorValue::Name},
      {"#NULL!", ErrorValue::Null},  {"#NUM!", ErrorValue::Num},   {"#REF!", ErrorValue::Ref},
      {"#VALUE!", ErrorValue::Value}, {"#GETTING_DATA", ErrorValue::GettingData}};
  for (const auto& [name, value] : ERRORS) {
    if (name == text) return value;
  }
  return std::nullopt;
}

// Turns a cell's type, style and raw text into a value. The order of the checks matters: inline
// text sits in its own buffer, and formula text must be handled before the empty check so that an
// empty result stays an empty string instead of a blank cell. Types not named here are read as
// numbers.
std::expected<Value, Failure> XlsxWorkbook::typed_value(std::string_view type, std::string_view style, std::string&& raw,
                                                        std::string&& inline_text) const {
  if (is_name(type, "inlineStr")) return Value(decode_escapes(std::move(inline_text)));
  if (is_name(type, "s")) {
    if (raw.empty()) return Value();
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), index);
    // The whole text must be a number within the table. "12x" or an index equal to the table's
    // size is an error that ends the sheet, as there is no sensible text to show in its place.
    if (error != std::errc{} || end != raw.data() + raw.size() || index >= shared_strings_.size()) {
      return std::unexpected(Failure{"Xlsx error: shared string " + raw + " is not in the workbook"});
    }
    // Stores the address of the string instead of a copy, so a text repeated in many cells exists
    // once.
    return Value(SharedText{&shared_strings_[index]});
  }
  if (is_name(type, "str")) return Value(decode_escapes(std::move(raw)));
  if (raw.empty()) return Value();
  if (is_name(type, "b")) return Value(raw != "0" && raw != "false");
  if (is_name(type, "e")) {
    if (const auto error = error_value(raw)) return Value(*error);
    return Value(std::move(raw));
  }
  if (is_name(type, "d")) return Value(IsoDateTime{std::move(raw)});
  double number = 0;
  const std::string_view trimmed = raw;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
  // Text that is not a number from start to end is kept as text, so nothing from the cell is lost.
  if (error != std::errc{} || end != trimmed.data() + trimmed.size()) return Value(std::move(raw));
  std::size_t style_index = 0;
  // Without a style attribute the index stays 0, so the first cell format applies.
  if (!style.empty()) std::from_chars(style.data(), style.data() + style.size(), style_index);
  // An index past the table counts as a plain number, as it does when the workbook has no styles
  // part.
  const FormatKind format = style_index < styles_.size() ? styles_[style_index] : FormatKind::Number;
  if (format != FormatKind::Number) return Value(DateSerial{number, format == FormatKind::Duration, system_1904_});
  return Value(number);
}

// The text of a shared formula and the zero-based position of the cell that defined it, from which
// the offsets for the other cells are measured.
struct SharedFormula {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  std::string text;
};

// The pass is ignored, since value and formula travel in the same cell. An index out of range
// throws from at().
std::expected<void, Failure> XlsxWorkbook::read_cells(std::size_t index, Pass, const CellSink& sink) {
  const Sheet& sheet = sheets_.at(index);
  if (sheet.kind != SheetKind::Worksheet) {
    return std::unexpected(Failure{"Worksheet '" + sheet.name + "' is not a worksheet", true});
  }
  const std::string& part = parts_[index];
  if (part.empty()) return std::unexpected(Failure{"Relationship not found"});
  auto stream = PartStream::open(archive_, part, "");
  if (!stream) return std::unexpected(stream.error());
  auto read = read_sheet(*stream, part, sink);
  // Checked after a failed read too, including one stopped by the sink, and reported ahead of the
  // read's own result.
  if (auto damaged = stream->failure_after_rest()) return std::unexpected(std::move(*damaged));
  return read;
}

// Walks the sheet as a small state machine: a cell's start resets the buffers, the elements inside
// choose which buffer receives text, and its end calls finish_cell. Row and column carry over
// between elements so that those without a reference can be placed by counting.
std::expected<void, Failure> XlsxWorkbook::read_sheet(PartStream& stream, const std::string& part, const CellSink& sink) {
  XmlParts xml(stream, "", part);
  // Keyed by the shared index as written, and local to this call, because the numbering belongs to
  // one sheet.
  std::unordered_map<std::string, SharedFormula> shared;
  std::uint32_t row = 0;
  bool any_row = false;
  std::uint32_t column = 0;
  bool any_cell = false;
  // The cell being read.
  bool in_cell = false;
  std::string type, style, raw, inline_text, formula_text, formula_type, formula_ref, formula_index, reference_text, scratch;
  bool has_formula = false;
  enum class Inside : std::uint8_t { None, Value, Formula, InlineText } inside = Inside::None;
  int phonetic = 0;
  Cell cell;

  // Builds the cell from the buffers and sends it. It moves out of them, so they hold nothing
  // dependable until the next cell's start clears them.
  auto finish_cell = [&]() -> std::expected<void, Failure> {
    auto value = typed_value(type, style, std::move(raw), std::move(inline_text));
    if (!value) return std::unexpected(value.error());
    cell.value = std::move(*value);
    cell.formula.reset();
    if (has_formula) {
      if (is_name(formula_type, "shared") && !formula_index.empty()) {
        if (!formula_text.empty()) {
          // The text is copied here before the next line moves it away. A later definition with
          // the same index replaces the earlier one for the cells that follow.
          shared[formula_index] = SharedFormula{row, column, formula_text};
          cell.formula = std::move(formula_text);
        } else if (const auto found = shared.find(formula_index); found != shared.end()) {
          // A cell with an index but no text takes the stored formula, shifted by its distance
          // from the definition. Defined in B2 (row 1, column 1) and used in D5 (row 4, column 3),
          // the formula moves by 3 rows and 2 columns. The 64-bit difference lets cells above or
          // to the left give negative offsets. If the definition has not been seen, the cell has
          // no formula.
          cell.formula = offset_formula(found->second.text, std::int64_t{row} - found->second.row,
                                        std::int64_t{column} - found->second.column);
        }
      } else {
        cell.formula = std::move(formula_text);
      }
    }
    cell.row = row;
    cell.column = column;
    // An empty failure with its last flag set tells the caller that the sink asked to stop, as
    // opposed to a damaged file.
    if (!sink(std::move(cell))) return std::unexpected(Failure{{}, false, true});
    // The sink may have moved the contents out, so the next cell starts from a fresh object.
    cell = Cell{};
    return {};
  };

  while (true) {
    auto event = xml.next();
    if (!event) return std::unexpected(event.error());
    if (event->kind == EventKind::end_of_input) break;
    const std::string_view name = local_name(event->name);
    switch (event->kind) {
      case EventKind::start:
      case EventKind::empty: {
        const bool empty = event->kind == EventKind::empty;
        if (is_name(name, "row")) {
          std::optional<std::string_view> r;
          XmlParts::each_attribute(event->content, [&](std::string_view local, std::string_view raw) {
            if (is_name(local, "r")) r = raw;
          });
          std::uint32_t number = 0;
          if (r && std::from_chars(r->data(), r->data() + r->size(), number).ec == std::errc{} && number > 0) {
            // Rows count from 1 in the file and from 0 here. After a row numbered 5 (stored as 4),
            // a row without a number becomes 5.
            row = number - 1;
          } else if (any_row) {
            // The first row of the sheet must not advance, or an unnumbered sheet would start at
            // row 1 instead of 0.
            ++row;
          }
          any_row = true;
          any_cell = false;
        } else if (is_name(name, "c")) {
          std::optional<std::string_view> r;
          // A cell without a type attribute holds a number.
          type = "n";
          style.clear();
          XmlParts::each_attribute(event->content, [&](std::string_view local, std::string_view raw) {
            // The reference gets a buffer of its own because r is a view read after the attribute
            // walk. Type and style are copied at once, so they can share scratch, whose contents
            // the next attribute may overwrite.
            if (is_name(local, "r")) r = attribute_text(raw, reference_text);
            else if (is_name(local, "t")) type.assign(attribute_text(raw, scratch));
            else if (is_name(local, "s")) style.assign(attribute_text(raw, scratch));
          });
          const auto reference = r ? document::sheet_text::parse_cell_reference(*r) : std::nullopt;
          // The limits are checked before narrowing to 32 bits, as a larger number would wrap
          // round to a wrong cell.
          if (reference && reference->row <= UINT32_MAX && reference->column <= UINT32_MAX) {
            // The reference also sets the row, overriding the row element. "C7" gives row 6 and
            // column 2.
            row = static_cast<std::uint32_t>(reference->row - 1);
            column = static_cast<std::uint32_t>(reference->column);
          } else if (any_cell) {
            ++column;
          } else {
            // The first cell of a row without a usable reference starts at column 0, and later
            // ones count on from their neighbour.
            column = 0;
          }
          any_cell = true;
          raw.clear();
          inline_text.clear();
          formula_text.clear();
          has_formula = false;
          if (empty) {
            // No end event follows an empty element, so the cell is finished here. It is sent even
            // when it holds no value.
            if (auto done = finish_cell(); !done) return done;
          } else {
            in_cell = true;
          }
        } else if (in_cell && is_name(name, "v") && !empty) {
          inside = Inside::Value;
        } else if (in_cell && is_name(name, "f")) {
          // Set for an empty formula element too, which is how a cell can refer to a shared
          // formula by index alone.
          has_formula = true;
          formula_type = XmlParts::attribute(event->content, "t").value_or("normal");
          formula_ref = XmlParts::attribute(event->content, "ref").value_or("");
          formula_index = XmlParts::attribute(event->content, "si").value_or("");
          // An empty element has no end event to reset the state, so entering it would send later
          // text into the formula.
          if (!empty) inside = Inside::Formula;
        } else if (in_cell && is_name(name, "t") && !empty) {
          // Rich inline text comes in several such elements; their texts add up in the same
          // buffer, which is cleared once per cell.
          inside = Inside::InlineText;
        } else if (in_cell && is_name(name, "rPh") && !empty) {
          ++phonetic;
        }
        break;
      }
      case EventKind::end:
        if (is_name(name, "c") && in_cell) {
          in_cell = false;
          inside = Inside::None;
          if (auto done = finish_cell(); !done) return done;
        } else if (is_name(name, "v") || is_name(name, "f") || is_name(name, "t")) {
          inside = Inside::None;
        } else if (is_name(name, "rPh") && phonetic > 0) {
          --phonetic;
        }
        break;
      default:
        // Text is appended and not assigned, because the content of one element can arrive in
        // several events, for instance around an entity.
        if (inside == Inside::Value) XmlParts::append_text(raw, *event);
        if (inside == Inside::Formula) XmlParts::append_text(formula_text, *event);
        if (inside == Inside::InlineText && phonetic == 0) XmlParts::append_text(inline_text, *event);
        break;
    }
  }
  return {};
}

}  // namespace xlsx_detail

// Loads strings and styles as well, so the returned workbook is ready for read_cells. A failure
// while loading discards the workbook.
std::expected<std::unique_ptr<Workbook>, Failure> open_xlsx(const std::filesystem::path& path) {
  auto archive = open_package(path, xlsx_detail::PREFIX);
  if (!archive) return std::unexpected(archive.error());
  auto workbook = std::make_unique<xlsx_detail::XlsxWorkbook>(std::move(*archive));
  if (auto loaded = workbook->load(); !loaded) return std::unexpected(loaded.error());
  return workbook;
}

}  // namespace quorvel::comparison::workbook::internal

namespace quorvel::comparison::workbook {

// Lists id, type and target for the relationships of one part. A package that cannot be opened or
// a relationship part that cannot be read gives an empty list, so the caller cannot tell an error
// from having none. The order is that of a hash map and should not be relied on.
std::vector<std::tuple<std::string, std::string, std::string>> part_relationships(const std::filesystem::path& path,
                                                                                  std::string_view part) {
  std::vector<std::tuple<std::string, std::string, std::string>> out;
  auto archive = zip::Archive::open(path);
  if (!archive) return out;
  const std::size_t slash = part.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : part.substr(0, slash);
  // Relationships lie in a "_rels" folder beside their part: "xl/worksheets/sheet1.xml" leads to
  // "xl/worksheets/_rels/sheet1.xml.rels", and a part at the root leads to "_rels/" without a
  // leading slash.
  const std::string rels = std::string(folder) + (folder.empty() ? "" : "/") + "_rels/" +
                           std::string(slash == std::string_view::npos ? part : part.substr(slash + 1)) + ".rels";
  auto read = internal::xlsx_detail::read_relationships(*archive, rels, folder);
  if (!read) return out;
  for (auto& [id, relationship] : *read) {
    // For external links the word "external" replaces the type, and the target is the text as
    // written, not a part name.
    out.emplace_back(id, relationship.external ? "external" : relationship.type, relationship.target);
  }
  return out;
}

// Pairs sheet names with part names in workbook order. The part is empty for a sheet whose target
// is external or does not resolve, and a failure to open or load gives an empty list.
std::vector<std::pair<std::string, std::string>> xlsx_sheet_parts(const std::filesystem::path& path) {
  std::vector<std::pair<std::string, std::string>> out;
  auto archive = internal::open_package(path, internal::xlsx_detail::PREFIX);
  if (!archive) return out;
  internal::xlsx_detail::XlsxWorkbook book(std::move(*archive));
  // Only the structure: whoever asks has opened the workbook whole already, or reads no cells.
  if (!book.load(false)) return out;
  for (std::size_t i = 0; i < book.sheets().size(); ++i) out.emplace_back(book.sheets()[i].name, book.part(i));
  return out;
}

}  // namespace quorvel::comparison::workbook
