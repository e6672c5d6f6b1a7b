/*
 * Reads binary Excel workbooks: ZIP packages whose main parts are runs of typed, sized records.
 * open_xlsb opens the package and has load fill the sheet list, the shared strings and the style
 * kinds, which must be in place before cells are read because cells refer to them by index.
 * read_cells then walks one worksheet part and hands cells to the caller's sink as it goes, a
 * value and a formula of the same cell as two separate calls. Fields are taken from a record
 * strictly in order, so the sequence of reads in a branch is the record's layout, skipped fields
 * included.
 */
#include <unordered_map>

#include "formats/workbook/formula_tokens.hpp"
#include "formats/workbook/internal/parts.hpp"
#include "formats/workbook/internal/readers.hpp"
#include "formats/workbook/internal/records.hpp"
#include "formats/workbook/number_formats.hpp"
#include "base/encodings/utf16_units.hpp"

namespace quorvel::comparison::workbook::internal {

namespace xlsb_detail {

using xml::pull::EventKind;
constexpr std::string_view PREFIX = "Xlsb error: ";

// The numeric order matters: read_cells tells cell records and formula records apart by comparing
// against FORMULA_ERROR and FORMULA_STRING, so the values from 0 to 11 cannot be rearranged.
enum Record : std::uint32_t {
  ROW_HEADER = 0,
  CELL_BLANK = 1,
  CELL_RK = 2,
  CELL_ERROR = 3,
  CELL_BOOL = 4,
  CELL_REAL = 5,
  CELL_STRING = 6,
  CELL_SHARED_STRING = 7,
  FORMULA_STRING = 8,
  FORMULA_NUMBER = 9,
  FORMULA_BOOL = 10,
  FORMULA_ERROR = 11,
  SHARED_STRING_ITEM = 19,
  NUMBER_FORMAT = 44,
  CELL_FORMAT = 47,
  WORKBOOK_PROPERTIES = 153,
  SHEET_BUNDLE = 156,
  EXTERN_SHEET = 362,
  ARRAY_FORMULA = 426,
  SHARED_FORMULA = 428,
  BEGIN_CELL_FORMATS = 617,
  END_CELL_FORMATS = 618,
};

// The data is a view into the part's bytes, so the buffer given to Records has to outlive the
// record.
struct RecordView {
  std::uint32_t type = 0;
  std::string_view data;
};

// Walks the records of a part: a type and a size, each a little-endian base-128 number.
class Records {
 public:
  explicit Records(std::string_view data) : data_(data) {}
  // None at the end; `damaged` tells a cut-short record from the end.
  std::optional<RecordView> next() {
    if (at_ >= data_.size()) return std::nullopt;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    // The type takes at most two bytes and the size at most four. The subtraction cannot wrap,
    // since varint does not move at_ past the end.
    if (!varint(type, 2) || !varint(size, 4) || data_.size() - at_ < size) {
      damaged = true;
      return std::nullopt;
    }
    RecordView view{type, data_.substr(at_, size)};
    at_ += size;
    return view;
  }
  bool damaged = false;

 private:
  // Seven bits come from a byte, lowest group first, and a clear high bit ends the number. The
  // bytes 0x9C 0x01 give 0x1C + (1 << 7) = 156, a SHEET_BUNDLE. The last permitted byte ends the
  // number whatever its high bit says.
  bool varint(std::uint32_t& out, int bytes) {
    out = 0;
    for (int i = 0; i < bytes; ++i) {
      if (at_ >= data_.size()) return false;
      const auto b = static_cast<unsigned char>(data_[at_++]);
      out |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) return true;
    }
    return true;
  }
  std::string_view data_;
  std::size_t at_ = 0;
};

// Reads a count of UTF-16 units, then the units themselves. The count 0xFFFFFFFF stands for no
// string and gives an empty text without marking a failure.
std::string wide_string(ByteReader& in) {
  const auto count = in.le(4);
  if (count == 0xFFFFFFFF) return {};
  // Comparing against half the bytes left avoids doubling an unchecked count: with 10 bytes left,
  // a count of 6 is refused because only 5 units fit.
  if (count > in.left() / 2) {
    in.failed = true;
    return {};
  }
  return encodings::utf16le_to_utf8(in.take(static_cast<std::size_t>(count) * 2));
}

ErrorValue error_value(std::uint8_t code) {
  switch (code) {
    case 0x00: return ErrorValue::Null;
    case 0x07: return ErrorValue::Div0;
    case 0x17: return ErrorValue::Ref;
    case 0x1D: return ErrorValue::Name;
    case 0x24: return ErrorValue::Num;
    case 0x2A: return ErrorValue::NA;
    case 0x2B: return ErrorValue::GettingData;
    default: return ErrorValue::Value;
  }
}

// Both ends of the row and column ranges are inclusive. The tokens stay undecoded, since they are
// turned into text separately for each cell that uses them.
struct SharedFormula {
  std::uint32_t first_row, last_row, first_column, last_column;
  std::string tokens;
};

class XlsbWorkbook final : public Workbook {
 public:
  explicit XlsbWorkbook(zip::Archive archive) : archive_(std::move(archive)) {}
  std::expected<void, Failure> load();

  Kind kind() const noexcept override { return Kind::Xlsb; }
  const std::vector<Sheet>& sheets() const noexcept override { return sheets_; }
  std::expected<void, Failure> read_cells(std::size_t sheet, Pass pass, const CellSink& sink) override;

 private:
  std::expected<std::unordered_map<std::string, std::pair<std::string, std::string>>, Failure> relationships();
  std::expected<void, Failure> load_strings(const std::string& part);
  std::expected<void, Failure> load_styles(const std::string& part);
  // A style index past the table falls back to a plain number. For the other kinds the serial
  // keeps the workbook's 1904 flag with it, because the same number means a different day in the
  // two date systems.
  Value number_value(double number, std::uint32_t style) const {
    const FormatKind format = style < styles_.size() ? styles_[style] : FormatKind::Number;
    if (format == FormatKind::Number) return Value(number);
    return Value(DateSerial{number, format == FormatKind::Duration, system_1904_});
  }

  zip::Archive archive_;
  std::vector<Sheet> sheets_;
  // Runs parallel to sheets_: load pushes to both together, and an empty entry means the sheet has
  // no part that can be opened.
  std::vector<std::string> parts_;
  std::vector<std::string> strings_;
  std::vector<FormatKind> styles_;
  // Maps the sheet reference number used in formula tokens to an index into sheets_; negative
  // entries name no sheet.
  std::vector<std::int32_t> extern_sheets_;
  bool system_1904_ = false;
};

// Relationship id to (type tail, resolved target).
std::expected<std::unordered_map<std::string, std::pair<std::string, std::string>>, Failure>
XlsbWorkbook::relationships() {
  constexpr std::string_view PART = "xl/_rels/workbook.bin.rels";
  auto text = read_part(archive_, PART, PREFIX);
  if (!text) return std::unexpected(text.error());
  std::unordered_map<std::string, std::pair<std::string, std::string>> out;
  XmlParts xml(*text, PREFIX, PART);
  while (true) {
    auto event = xml.next();
    if (!event) return std::unexpected(event.error());
    if (event->kind == EventKind::end_of_input) break;
    if ((event->kind != EventKind::start && event->kind != EventKind::empty) ||
        local_name(event->name) != "Relationship") {
      continue;
    }
    auto id = XmlParts::attribute(event->content, "Id");
    const std::string type = XmlParts::attribute(event->content, "Type").value_or("");
    const auto target = XmlParts::attribute(event->content, "Target");
    const auto mode = XmlParts::attribute(event->content, "TargetMode");
    if (!id) continue;
    std::string resolved;
    // External targets and those resolve_target rejects end up as an empty string, which load and
    // read_cells treat as having no part.
    if (target && mode != "External") resolved = resolve_target("xl", *target).value_or("");
    // With no slash in the type, rfind gives npos, and adding 1 wraps to 0, so the whole type is
    // kept. A repeated id keeps its first entry, as emplace does not overwrite.
    out.emplace(std::move(*id), std::pair(type.substr(type.rfind('/') + 1), std::move(resolved)));
  }
  return out;
}

// The relationships are read first because a sheet record names its part by relationship id only.
// Strings and styles come last, once their part names are known.
std::expected<void, Failure> XlsbWorkbook::load() {
  auto rels = relationships();
  if (!rels) return std::unexpected(rels.error());
  auto data = read_part(archive_, "xl/workbook.bin", PREFIX);
  if (!data) return std::unexpected(data.error());
  Records records(*data);
  while (const auto record = records.next()) {
    ByteReader in(record->data);
    if (record->type == WORKBOOK_PROPERTIES) {
      system_1904_ = (in.le(4) & 1) != 0;
    } else if (record->type == SHEET_BUNDLE) {
      Sheet sheet;
      const auto state = in.le(4);
      in.le(4);
      const std::string id = wide_string(in);
      sheet.name = wide_string(in);
      // One check covers all the reads above it, before the id and name are used.
      if (in.failed) return std::unexpected(Failure{std::string(PREFIX) + "a sheet record is cut short"});
      sheet.visibility = state == 1 ? Visibility::Hidden : state == 2 ? Visibility::VeryHidden : Visibility::Visible;
      const auto found = rels->find(id);
      // A sheet whose id is unknown fails the whole workbook, whereas one with a known id but an
      // empty target is still listed and fails only when its cells are read.
      if (found == rels->end()) return std::unexpected(Failure{std::string(PREFIX) + "Relationship not found"});
      const std::string& type = found->second.first;
      if (type == "chartsheet") sheet.kind = SheetKind::ChartSheet;
      if (type == "dialogsheet") sheet.kind = SheetKind::DialogSheet;
      if (type == "xlMacrosheet" || type == "xlIntlMacrosheet") sheet.kind = SheetKind::MacroSheet;
      sheets_.push_back(std::move(sheet));
      parts_.push_back(found->second.second);
    } else if (record->type == EXTERN_SHEET) {
      const auto count = in.le(4);
      // The loop also stops when fewer than 12 bytes, one entry of three 4-byte fields, are left,
      // so an overstated count cannot run past the record.
      for (std::uint64_t i = 0; i < count && in.left() >= 12; ++i) {
        in.le(4);
        // Of the three fields only the middle one is kept, as a signed number so that negative
        // markers survive for the check in read_cells.
        extern_sheets_.push_back(static_cast<std::int32_t>(in.le(4)));
        in.le(4);
      }
    }
  }
  // next returns nothing both at the end and at a broken record, so this flag is what tells a
  // complete sheet list from a partial one.
  if (records.damaged) return std::unexpected(Failure{std::string(PREFIX) + "the workbook part is cut short"});
  std::string strings = "xl/sharedStrings.bin";
  std::string styles = "xl/styles.bin";
  for (const auto& [id, rel] : *rels) {
    if (rel.first == "sharedStrings" && !rel.second.empty()) strings = rel.second;
    if (rel.first == "styles" && !rel.second.empty()) styles = rel.second;
  }
  if (auto loaded = load_strings(strings); !loaded) return loaded;
  return load_styles(styles);
}

std::expected<void, Failure> XlsbWorkbook::load_strings(const std::string& part) {
  // A workbook without this part is valid and simply leaves the table empty.
  if (!archive_.find(part)) return {};
  auto data = read_part(archive_, part, PREFIX);
  if (!data) return std::unexpected(data.error());
  Records records(*data);
  while (const auto record = records.next()) {
    if (record->type != SHARED_STRING_ITEM) continue;
    ByteReader in(record->data);
    in.le(1);
    // The position in the table is the index cells use, so an item whose text cannot be read still
    // adds an empty string and keeps later indexes right.
    strings_.push_back(wide_string(in));
  }
  return {};
}

// Builds styles_ so that a cell's style index leads straight to a format kind. Format ids are
// collected first and resolved after the scan, which makes the order of definitions and uses in
// the part irrelevant.
std::expected<void, Failure> XlsbWorkbook::load_styles(const std::string& part) {
  if (!archive_.find(part)) return {};
  auto data = read_part(archive_, part, PREFIX);
  if (!data) return std::unexpected(data.error());
  Records records(*data);
  std::unordered_map<std::uint32_t, FormatKind> custom;
  std::vector<std::uint32_t> formats;
  bool cell_formats = false;
  while (const auto record = records.next()) {
    ByteReader in(record->data);
    if (record->type == NUMBER_FORMAT) {
      const auto id = static_cast<std::uint32_t>(in.le(2));
      const std::string code = wide_string(in);
      if (!in.failed) custom[id] = format_code_kind(code);
    } else if (record->type == BEGIN_CELL_FORMATS) {
      cell_formats = true;
    } else if (record->type == END_CELL_FORMATS) {
      cell_formats = false;
    } else if (record->type == CELL_FORMAT && cell_formats) {
      // CELL_FORMAT records outside the begin and end pair are passed over: counting them would
      // shift the style indexes that cells use.
      in.le(2);
      formats.push_back(static_cast<std::uint32_t>(in.le(2)));
    }
  }
  for (std::uint32_t id : formats) {
    const auto found = custom.find(id);
    // A format defined in the workbook takes precedence over the built-in one with the same id.
    styles_.push_back(found != custom.end() ? found->second : builtin_format_kind(id));
  }
  return {};
}

// Streams the sheet to the sink in record order. The pass chooses values, formulas or both; an
// index out of range throws from at(). Cells may already have been delivered when a failure is
// returned, so a caller cannot take earlier calls as proof of a complete sheet.
std::expected<void, Failure> XlsbWorkbook::read_cells(std::size_t index, Pass pass, const CellSink& sink) {
  const Sheet& sheet = sheets_.at(index);
  if (sheet.kind != SheetKind::Worksheet) {
    return std::unexpected(Failure{"Worksheet '" + sheet.name + "' is not a worksheet", true});
  }
  if (parts_[index].empty()) return std::unexpected(Failure{"Relationship not found"});
  auto data = read_part(archive_, parts_[index], "");
  if (!data) return std::unexpected(data.error());
  const bool values = pass != Pass::Formulas;
  const bool formulas = pass != Pass::Values;
  std::vector<SharedFormula> shared;
  FormulaContext context;
  context.format = TokenFormat::Biff12;
  // Two lookups lead from a token's number to a name. With extern_sheets_ holding -1 and 2, number
  // 1 gives the name of sheets_[2], while number 0 gives nothing.
  context.sheet = [this](std::uint32_t ixti) -> std::optional<std::string> {
    if (ixti >= extern_sheets_.size()) return std::nullopt;
    const std::int32_t sheet_index = extern_sheets_[ixti];
    if (sheet_index < 0 || static_cast<std::size_t>(sheet_index) >= sheets_.size()) return std::nullopt;
    return sheets_[static_cast<std::size_t>(sheet_index)].name;
  };
  std::uint32_t row = 0;
  Records records(*data);
  // A formula cell waits one record: its shared or array formula comes right after it.
  struct Waiting {
    std::uint32_t row, column;
    std::string tokens;
  };
  std::optional<Waiting> waiting;
  auto emit_formula = [&](const Waiting& cell, std::string_view tokens) -> bool {
    // The position is that of the cell being written, not of the one that defined the tokens, as
    // one shared formula serves many cells.
    context.row = cell.row;
    context.column = cell.column;
    auto text = decompile_formula(tokens, context);
    // A formula that cannot be turned into text is left out and reading goes on; false is kept for
    // a sink that wants to stop.
    if (!text) return true;
    return sink(Cell{cell.row, cell.column, Value(), std::move(*text)});
  };
  // Emits the waiting formula, if there is one. A token string starting with 0x01 holds no formula
  // of its own, so the first stored range containing the cell supplies the tokens; without such a
  // range no formula is sent.
  auto settle = [&]() -> bool {
    if (!waiting) return true;
    const Waiting cell = std::move(*waiting);
    waiting.reset();
    if (!cell.tokens.empty() && cell.tokens[0] == 0x01) {
      for (const SharedFormula& f : shared) {
        if (cell.row >= f.first_row && cell.row <= f.last_row && cell.column >= f.first_column &&
            cell.column <= f.last_column) {
          return emit_formula(cell, f.tokens);
        }
      }
      return true;
    }
    return emit_formula(cell, cell.tokens);
  };
  // The last flag marks a stop asked for by the sink, with no message, so it can be told from a
  // real error.
  auto stop = [] { return std::unexpected(Failure{{}, false, true}); };

  while (const auto record = records.next()) {
    ByteReader in(record->data);
    const std::uint32_t type = record->type;
    if (type == SHARED_FORMULA || type == ARRAY_FORMULA) {
      SharedFormula f{};
      f.first_row = static_cast<std::uint32_t>(in.le(4));
      f.last_row = static_cast<std::uint32_t>(in.le(4));
      f.first_column = static_cast<std::uint32_t>(in.le(4));
      f.last_column = static_cast<std::uint32_t>(in.le(4));
      if (type == ARRAY_FORMULA) in.le(1);
      const auto size = in.le(4);
      f.tokens = std::string(in.take(static_cast<std::size_t>(std::min<std::uint64_t>(size, in.left()))));
      if (type == ARRAY_FORMULA) {
        // Only the anchor shows an array formula: the range shrinks to it.
        f.last_row = f.first_row;
        f.last_column = f.first_column;
      }
      if (!in.failed && formulas) shared.push_back(std::move(f));
      // Settling comes after the definition is stored. The other way round, the cell just before
      // this record would look for its formula in a list that does not have it yet.
      if (!settle()) return stop();
      continue;
    }
    // Any other record means no definition follows, so the waiting formula goes out now, ahead of
    // the next cell.
    if (!settle()) return stop();
    if (type == ROW_HEADER) {
      row = static_cast<std::uint32_t>(in.le(4));
      continue;
    }
    if (type > FORMULA_ERROR || type == CELL_BLANK) continue;
    const auto column = static_cast<std::uint32_t>(in.le(4));
    // The style index is the low 24 bits: 0x01000005 gives style 5.
    const auto style = static_cast<std::uint32_t>(in.le(4) & 0xFFFFFF);
    Value value;
    // Each case must consume exactly its value's bytes, because for formula records the reads
    // further down continue from there.
    switch (type) {
      case CELL_RK: value = number_value(rk_number(static_cast<std::uint32_t>(in.le(4))), style); break;
      case CELL_ERROR:
      case FORMULA_ERROR: value = error_value(static_cast<std::uint8_t>(in.le(1))); break;
      case CELL_BOOL:
      case FORMULA_BOOL: value = in.le(1) != 0; break;
      case CELL_REAL:
      case FORMULA_NUMBER: value = number_value(in.f64(), style); break;
      case CELL_STRING:
      case FORMULA_STRING: value = wide_string(in); break;
      case CELL_SHARED_STRING: {
        const auto at = in.le(4);
        // An index past the table leaves the value empty, and an empty value is not sent.
        if (at < strings_.size()) value = strings_[static_cast<std::size_t>(at)];
        break;
      }
      default: break;
    }
    if (in.failed) continue;  // a cut-short cell record holds nothing to read
    if (values && !std::holds_alternative<std::monostate>(value)) {
      if (!sink(Cell{row, column, std::move(value), std::nullopt})) return stop();
    }
    if (formulas && type >= FORMULA_STRING) {
      in.le(2);
      const auto size = in.le(4);
      // A formula whose tokens do not fit the record is dropped, but the cell's value has already
      // been sent.
      if (in.failed || size > in.left()) continue;
      waiting = Waiting{row, column, std::string(in.take(static_cast<std::size_t>(size)))};
    }
  }
  // A formula in the last record has no successor to trigger it.
  if (!settle()) return stop();
  if (records.damaged) return std::unexpected(Failure{"Xlsb error: a record of " + parts_[index] + " is cut short"});
  return {};
}

}  // namespace xlsb_detail

std::expected<std::unique_ptr<Workbook>, Failure> open_xlsb(const std::filesystem::path& path) {
  auto archive = open_package(path, xlsb_detail::PREFIX);
  if (!archive) return std::unexpected(archive.error());
  auto workbook = std::make_unique<xlsb_detail::XlsbWorkbook>(std::move(*archive));
  if (auto loaded = workbook->load(); !loaded) return std::unexpected(loaded.error());
  return workbook;
}

}  // namespace quorvel::comparison::workbook::internal
