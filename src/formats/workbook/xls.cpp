/*
 * Reads an xls workbook out of its compound file: the workbook stream is taken into memory whole
 * and then walked record by record. Opening runs a first walk over the records at the stream's
 * start, which gathers the sheets with their offsets, the shared strings, the number formats and
 * the text settings. Reading a sheet starts a new walk at that sheet's offset and turns records
 * into cells for the sink, leaning on the tables the first walk left, so loading has to succeed
 * before cells are read. Formula cells are held back for a while, because their text result or
 * shared tokens can come in later records.
 */
#include <unordered_map>

#include "formats/archive/compound_file/streams.hpp"
#include "formats/workbook/formula_tokens.hpp"
#include "formats/workbook/internal/readers.hpp"
#include "formats/workbook/internal/records.hpp"
#include "formats/workbook/number_formats.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/encodings/utf16_units.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::workbook::internal {

namespace xls_detail {

constexpr std::string_view PREFIX = "Xls error: ";

// Types not listed here are passed over by both walks. The suffix on EOF_RECORD avoids the EOF
// macro of <cstdio>.
enum Record : std::uint16_t {
  FORMULA = 0x0006,
  EOF_RECORD = 0x000A,
  EXTERNSHEET = 0x0017,
  DATEMODE = 0x0022,
  CONTINUE = 0x003C,
  CODEPAGE = 0x0042,
  BOUNDSHEET = 0x0085,
  MULRK = 0x00BD,
  RSTRING = 0x00D6,
  XF = 0x00E0,
  SST = 0x00FC,
  LABELSST = 0x00FD,
  NUMBER = 0x0203,
  LABEL = 0x0204,
  BOOLERR = 0x0205,
  STRING = 0x0207,
  ARRAY = 0x0221,
  RK = 0x027E,
  FORMAT = 0x041E,
  SHRFMLA = 0x04BC,
  BOF = 0x0809,
};

// One record with the data of the CONTINUE records after it, and where each piece begins (a
// string's characters restart with an option byte at each of those places).
struct RecordData {
  std::uint16_t type = 0;
  std::string data;
  // Offsets into `data`, ascending: a record of 8224 bytes continued by one of 100 has 8324 bytes
  // of data and the single break 8224.
  std::vector<std::size_t> breaks;
};

// A cursor over the stream that yields whole records. It holds just a view, so the stream's bytes
// have to outlive it.
class RecordWalk {
 public:
  RecordWalk(std::string_view stream, std::size_t at) : stream_(stream), at_(at) {}
  std::optional<RecordData> next() {
    auto head = one();
    if (!head) return std::nullopt;
    RecordData record{head->first, std::string(head->second), {}};
    // The length test comes first because type_at reads two bytes without checking.
    while (at_ + 4 <= stream_.size() && type_at(at_) == CONTINUE) {
      auto more = one();
      if (!more) break;
      // Noted before the append, so the break is the offset of the new piece's first byte.
      record.breaks.push_back(record.data.size());
      record.data.append(more->second);
    }
    return record;
  }

 private:
  std::uint16_t type_at(std::size_t at) const {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(stream_[at]) |
                                      static_cast<unsigned char>(stream_[at + 1]) << 8);
  }
  std::optional<std::pair<std::uint16_t, std::string_view>> one() {
    // A sheet's offset comes from the file and may lie past the end; the first test keeps the
    // unsigned subtraction from wrapping round.
    if (at_ > stream_.size() || stream_.size() - at_ < 4) return std::nullopt;
    const std::uint16_t type = type_at(at_);
    const std::size_t size = static_cast<unsigned char>(stream_[at_ + 2]) | static_cast<unsigned char>(stream_[at_ + 3]) << 8;
    // A record that claims more bytes than remain ends the walk; it is not handed out in part.
    if (stream_.size() - at_ - 4 < size) return std::nullopt;
    const auto data = stream_.substr(at_ + 4, size);
    at_ += 4 + size;
    return std::pair(type, data);
  }
  std::string_view stream_;
  std::size_t at_;
};

// An unknown code page falls back to the same encoding as the default of `codepage_`, so an odd
// number in the file does not fail the load.
encodings::WhatwgEncoding codepage_encoding(std::uint16_t codepage) {
  return encodings::code_page_encoding(codepage).value_or(encodings::WhatwgEncoding::Windows1252);
}

class XlsWorkbook final : public Workbook {
 public:
  explicit XlsWorkbook(std::string stream) : stream_(std::move(stream)) {}
  std::expected<void, Failure> load();

  Kind kind() const noexcept override { return Kind::Xls; }
  const std::vector<Sheet>& sheets() const noexcept override { return sheets_; }
  std::expected<void, Failure> read_cells(std::size_t sheet, Pass pass, const CellSink& sink) override;

 private:
  // A string at `at` of the record: BIFF8's count, option byte and characters, which may
  // switch width at each CONTINUE break; BIFF5's count and bytes in the code page.
  std::string read_string(const RecordData& record, std::size_t& at, std::size_t count_size, bool rich_allowed) const;
  std::string bytes_text(std::string_view bytes) const {
    return encodings::decode_counting(codepage_encoding(codepage_), bytes).text;
  }
  // `xf` is the position of an XF record among all of them. One past the table leaves the value a
  // plain number; a date, time or duration format wraps it with the workbook's date system, which
  // the serial cannot be interpreted without.
  Value number_value(double number, std::uint16_t xf) const {
    const FormatKind format = xf < styles_.size() ? styles_[xf] : FormatKind::Number;
    if (format == FormatKind::Number) return Value(number);
    return Value(DateSerial{number, format == FormatKind::Duration, system_1904_});
  }

  // Kept for the workbook's lifetime, since each read_cells walks it again from a sheet's offset.
  std::string stream_;
  bool biff8_ = true;
  // Matters for BIFF5 strings; BIFF8 strings are decoded from UTF-16 instead.
  std::uint16_t codepage_ = 1252;
  bool system_1904_ = false;
  std::vector<Sheet> sheets_;
  // Runs parallel to `sheets_`: entry i is where sheet i's records begin, so the two must grow
  // together.
  std::vector<std::uint32_t> offsets_;
  std::vector<std::string> strings_;
  // One entry for each XF record in file order, filled at the end of load().
  std::vector<FormatKind> styles_;
  // Maps the sheet reference number used in formulas to an index into `sheets_`; an index that is
  // negative or too large names no sheet.
  std::vector<std::int16_t> extern_sheets_;
};

// Moves `at` past the whole string, trailing formatting included, so that the next string of a
// shared string table can be read from there. For BIFF8 with a 2-byte count, 03 00 00 61 62 63
// gives "abc" and moves `at` by 6.
std::string XlsWorkbook::read_string(const RecordData& record, std::size_t& at, std::size_t count_size,
                                     bool rich_allowed) const {
  const std::string_view data = record.data;
  // substr throws when its start lies past the end, which a damaged record could bring about, so
  // the start is clamped.
  ByteReader head(data.substr(std::min(at, data.size())));
  const auto count = static_cast<std::size_t>(head.le(count_size));
  if (head.failed) {
    // Going to the end also stops the caller's loop over a string table.
    at = data.size();
    return {};
  }
  at += count_size;
  if (!biff8_) {
    const auto bytes = data.substr(std::min(at, data.size()), count);
    at += bytes.size();
    return bytes_text(bytes);
  }
  if (at >= data.size()) return {};
  auto flags = static_cast<unsigned char>(data[at++]);
  std::size_t runs = 0;
  std::size_t extension = 0;
  // The sizes of the formatting runs and of the extension stand before the characters, but their
  // data comes after them, so both are remembered here and skipped at the end.
  if (rich_allowed && (flags & 0x08) && at + 2 <= data.size()) {
    runs = static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8;
    at += 2;
  }
  if (rich_allowed && (flags & 0x04) && at + 4 <= data.size()) {
    ByteReader size(data.substr(at, 4));
    extension = static_cast<std::size_t>(size.le(4));
    at += 4;
  }
  std::string out;
  std::string wide;
  std::size_t left = count;
  // The first break after the current position; those inside earlier strings of the same record
  // are behind us.
  auto next_break = std::upper_bound(record.breaks.begin(), record.breaks.end(), at);
  while (left > 0 && at < data.size()) {
    // Characters until the next break; there an option byte says the width of what follows.
    if (next_break != record.breaks.end() && *next_break == at) {
      // This option byte matters for its width bit alone, and it does not count as one of the
      // string's characters.
      flags = static_cast<unsigned char>(data[at++]);
      ++next_break;
      continue;
    }
    const std::size_t end = next_break != record.breaks.end() ? *next_break : data.size();
    const std::size_t width = (flags & 0x01) ? 2 : 1;
    // Whole characters that fit before the break: with 10 left, 7 bytes and width 2, that is 3
    // characters or 6 bytes.
    const std::size_t take = std::min(left, (end - at) / width);
    // Not even one whole character fits, so going on would loop without moving.
    if (take == 0) break;
    if (width == 2) {
      wide.append(data.substr(at, take * 2));
    } else {
      // A one-byte character is the low half of a UTF-16 unit whose high half is zero: E9 becomes
      // E9 00, which is U+00E9.
      for (char c : data.substr(at, take)) {
        wide.push_back(c);
        wide.push_back('\0');
      }
    }
    at += take * width;
    left -= take;
  }
  // Converted once at the end, so a surrogate pair split by a break is whole again.
  out = encodings::utf16le_to_utf8(wide);
  // Four bytes a formatting run: 2 runs and an extension of 10 bytes skip 18. This may pass the
  // end of the data, which the clamp at the top and the string table's loop condition allow for.
  at += runs * 4 + extension;
  return out;
}

// Walks from the stream's start to the first EOF record, or to the end of the readable records.
// Strings are decoded as they are met, so in BIFF5 a CODEPAGE record affects just the strings
// after it.
std::expected<void, Failure> XlsWorkbook::load() {
  RecordWalk walk(stream_, 0);
  std::unordered_map<std::uint16_t, FormatKind> custom;
  std::vector<std::uint16_t> formats;
  bool first = true;
  while (auto record = walk.next()) {
    ByteReader in(record->data);
    if (first) {
      if (record->type != BOF && record->type != 0x0409 && record->type != 0x0209) {
        return std::unexpected(Failure{std::string(PREFIX) + "Cannot detect file format"});
      }
      // The version word of the BOF record decides how all later strings are read: 0x0600 and up
      // is BIFF8.
      biff8_ = in.le(2) >= 0x0600;
      first = false;
      continue;
    }
    switch (record->type) {
      // A plain break would leave the switch but not the loop.
      case EOF_RECORD: goto done;
      case CODEPAGE: codepage_ = static_cast<std::uint16_t>(in.le(2)); break;
      case DATEMODE: system_1904_ = in.le(2) == 1; break;
      case FORMAT: {
        const auto id = static_cast<std::uint16_t>(in.le(2));
        std::size_t at = 2;
        const std::string code = read_string(*record, at, biff8_ ? 2 : 1, false);
        // When two records define the same id, the later one wins.
        custom[id] = format_code_kind(code);
        break;
      }
      case XF:
        in.le(2);
        // Pushed even for a short record, because cells refer to XF records by position and a gap
        // would shift all that follow.
        formats.push_back(static_cast<std::uint16_t>(in.le(2)));
        break;
      case BOUNDSHEET: {
        Sheet sheet;
        const auto offset = static_cast<std::uint32_t>(in.le(4));
        const auto state = in.le(1) & 0x03;
        const auto type = in.le(1);
        // Left before either list is touched, so sheets and offsets stay in step.
        if (in.failed) break;
        // The name follows the 4-byte offset, the state byte and the type byte.
        std::size_t at = 6;
        sheet.name = read_string(*record, at, 1, false);
        sheet.visibility = state == 1 ? Visibility::Hidden : state == 2 ? Visibility::VeryHidden : Visibility::Visible;
        sheet.kind = type == 2 ? SheetKind::ChartSheet : type == 1 ? SheetKind::MacroSheet : SheetKind::Worksheet;
        if (type == 6) break;  // a VBA module is no sheet
        sheets_.push_back(std::move(sheet));
        offsets_.push_back(offset);
        break;
      }
      case SST: {
        in.le(4);
        const auto unique = in.le(4);
        // Skips the two 4-byte counts. Empty strings are stored as well, since cells find a string
        // by its position.
        std::size_t at = 8;
        // The count is never trusted past the bytes present.
        for (std::uint64_t i = 0; i < unique && at < record->data.size(); ++i) {
          strings_.push_back(read_string(*record, at, 2, true));
        }
        break;
      }
      case EXTERNSHEET: {
        if (!biff8_) break;
        const auto count = in.le(2);
        // Entries of 6 bytes, whose middle word is the sheet index that is kept.
        for (std::uint64_t i = 0; i < count && in.left() >= 6; ++i) {
          in.le(2);
          extern_sheets_.push_back(static_cast<std::int16_t>(in.le(2)));
          in.le(2);
        }
        break;
      }
      default: break;
    }
  }
done:
  if (first) return std::unexpected(Failure{std::string(PREFIX) + "Cannot detect file format"});
  // Resolved after the walk, so it does not matter whether FORMAT records come before or after the
  // XF records using them. A format the file defines goes before the built-in one of the same id.
  for (std::uint16_t id : formats) {
    const auto found = custom.find(id);
    styles_.push_back(found != custom.end() ? found->second : builtin_format_kind(id));
  }
  return {};
}

// The cell range, both ends included, that one stored formula covers. The tokens are a copy
// because the record they come from is gone at the next step of the walk.
struct Shared {
  std::uint16_t first_row, last_row;
  std::uint8_t first_column, last_column;
  bool array;
  std::string tokens;
};

// The pass is ignored, as a formula record holds value and formula together. An index past the
// sheets makes at() throw; an offset past the stream's end yields no cells and succeeds.
std::expected<void, Failure> XlsWorkbook::read_cells(std::size_t index, Pass, const CellSink& sink) {
  RecordWalk walk(stream_, offsets_.at(index));
  FormulaContext context;
  context.format = TokenFormat::Biff8;
  context.sheet = [this](std::uint32_t ixti) -> std::optional<std::string> {
    if (ixti >= extern_sheets_.size()) return std::nullopt;
    const std::int16_t sheet = extern_sheets_[ixti];
    if (sheet < 0 || static_cast<std::size_t>(sheet) >= sheets_.size()) return std::nullopt;
    return sheets_[static_cast<std::size_t>(sheet)].name;
  };
  std::vector<Shared> shared;
  // A formula cell not yet handed to the sink. Its text result may follow in a STRING record, and
  // the tokens it shares with other cells in a SHRFMLA or ARRAY record.
  struct Waiting {
    std::uint32_t row, column;
    std::string tokens;
    Value value;
    bool string_follows;
  };
  std::optional<Waiting> waiting;
  // A first token of 0x01 points to a shared or array formula, looked up by the range that
  // contains the cell. With a range of rows 0 to 9 in column 2, cell (4, 2) takes its tokens,
  // while (4, 3) finds none and goes out without a formula. The context gets the cell's own
  // position first, because one token list serves many cells.
  auto formula_text = [&](std::uint32_t row, std::uint32_t column, std::string_view tokens) -> std::optional<std::string> {
    context.row = row;
    context.column = column;
    if (!tokens.empty() && tokens[0] == 0x01) {
      for (const Shared& s : shared) {
        if (row < s.first_row || row > s.last_row || column < s.first_column || column > s.last_column) continue;
        // An array formula shows at its anchor only, as xlsx stores it.
        if (s.array && (row != s.first_row || column != s.first_column)) return std::nullopt;
        return decompile_formula(s.tokens, context);
      }
      return std::nullopt;
    }
    return decompile_formula(tokens, context);
  };
  // Hands over the waiting cell, if there is one, and returns false when the sink wants to stop.
  // The slot is emptied before the sink is called, so a cell goes out once.
  auto settle = [&]() -> bool {
    if (!waiting) return true;
    Waiting cell = std::move(*waiting);
    waiting.reset();
    auto text = formula_text(cell.row, cell.column, cell.tokens);
    return sink(Cell{cell.row, cell.column, std::move(cell.value), std::move(text)});
  };
  auto stop = [] { return std::unexpected(Failure{{}, false, true}); };

  bool started = false;
  while (auto record = walk.next()) {
    ByteReader in(record->data);
    const std::uint16_t type = record->type;
    // The sheet's own BOF is skipped as the first record; a BOF met later ends the sheet.
    if (!started) {
      started = true;
      if (type == BOF) continue;
    }
    if (type == SHRFMLA || type == ARRAY) {
      Shared s{};
      s.first_row = static_cast<std::uint16_t>(in.le(2));
      s.last_row = static_cast<std::uint16_t>(in.le(2));
      s.first_column = static_cast<std::uint8_t>(in.le(1));
      s.last_column = static_cast<std::uint8_t>(in.le(1));
      s.array = type == ARRAY;
      if (s.array) {
        in.le(2);
        in.le(4);
      } else {
        in.le(2);
      }
      const auto size = in.le(2);
      // The declared length is cut to the bytes present.
      s.tokens = std::string(in.take(static_cast<std::size_t>(std::min<std::uint64_t>(size, in.left()))));
      // Stored before settling, because the waiting formula came ahead of this record and may need
      // the tokens just read. A cell still expecting its text stays waiting until the STRING
      // record.
      if (!in.failed) shared.push_back(std::move(s));
      if (!(waiting && waiting->string_follows) && !settle()) return stop();
      continue;
    }
    if (type == STRING && waiting && waiting->string_follows) {
      std::size_t at = 0;
      waiting->value = read_string(*record, at, biff8_ ? 2 : 2, false);
      waiting->string_follows = false;
      continue;
    }
    // Some other record came where the text was due, so the cell goes out with an empty value but
    // keeps its formula.
    if (waiting && waiting->string_follows) waiting->string_follows = false;
    // Settled before the current record is handled, which keeps cells in the file's order.
    if (!settle()) return stop();
    if (type == EOF_RECORD) break;
    if (type == BOF) break;  // the next substream: this sheet ended without its EOF
    // Read for whatever type comes here; for records that are not cells the two numbers go unused.
    const auto row = static_cast<std::uint32_t>(in.le(2));
    const auto column = static_cast<std::uint32_t>(in.le(2));
    switch (type) {
      case NUMBER: {
        const auto xf = static_cast<std::uint16_t>(in.le(2));
        const double number = in.f64();
        if (!in.failed && !sink(Cell{row, column, number_value(number, xf), std::nullopt})) return stop();
        break;
      }
      case RK: {
        const auto xf = static_cast<std::uint16_t>(in.le(2));
        const double number = rk_number(static_cast<std::uint32_t>(in.le(4)));
        if (!in.failed && !sink(Cell{row, column, number_value(number, xf), std::nullopt})) return stop();
        break;
      }
      case MULRK: {
        // Six bytes a cell, the last column in the record's last two bytes.
        for (std::uint32_t c = column; in.left() >= 8; ++c) {
          const auto xf = static_cast<std::uint16_t>(in.le(2));
          const double number = rk_number(static_cast<std::uint32_t>(in.le(4)));
          if (!sink(Cell{row, c, number_value(number, xf), std::nullopt})) return stop();
        }
        break;
      }
      case LABELSST: {
        in.le(2);
        const auto at = in.le(4);
        // An index past the string table gives no cell, and the reading goes on.
        if (!in.failed && at < strings_.size() &&
            !sink(Cell{row, column, Value(strings_[static_cast<std::size_t>(at)]), std::nullopt})) {
          return stop();
        }
        break;
      }
      case LABEL:
      case RSTRING: {
        // The text starts after row, column and XF index, two bytes each.
        std::size_t at = 6;
        std::string text = read_string(*record, at, 2, false);
        if (!sink(Cell{row, column, Value(std::move(text)), std::nullopt})) return stop();
        break;
      }
      case BOOLERR: {
        in.le(2);
        const auto value = static_cast<std::uint8_t>(in.le(1));
        // The second byte says whether the first is an error code or a boolean: 07 01 is Div0, 01
        // 00 is true.
        const bool error = in.le(1) != 0;
        if (in.failed) break;
        Value typed = error ? Value(value == 0x00   ? ErrorValue::Null
                                    : value == 0x07 ? ErrorValue::Div0
                                    : value == 0x17 ? ErrorValue::Ref
                                    : value == 0x1D ? ErrorValue::Name
                                    : value == 0x24 ? ErrorValue::Num
                                    : value == 0x2A ? ErrorValue::NA
                                                    : ErrorValue::Value)
                            : Value(value != 0);
        if (!sink(Cell{row, column, std::move(typed), std::nullopt})) return stop();
        break;
      }
      case FORMULA: {
        const auto xf = static_cast<std::uint16_t>(in.le(2));
        const std::string_view result = in.take(8);
        in.le(2);
        in.le(4);
        const auto size = in.le(2);
        if (in.failed) break;
        Waiting cell{row, column, std::string(in.take(static_cast<std::size_t>(std::min<std::uint64_t>(size, in.left())))),
                     Value(), false};
        ByteReader value(result);
        // The result is a double unless its top two bytes are both FF, a pattern that would be a
        // NaN. Then byte 0 gives the kind of result, and byte 2 holds the boolean or error code.
        const bool special = static_cast<unsigned char>(result[6]) == 0xFF && static_cast<unsigned char>(result[7]) == 0xFF;
        if (!special) {
          cell.value = number_value(value.f64(), xf);
        } else if (result[0] == 0) {
          cell.string_follows = true;
        } else if (result[0] == 1) {
          cell.value = result[2] != 0;
        } else if (result[0] == 2) {
          const auto code = static_cast<std::uint8_t>(result[2]);
          cell.value = code == 0x07 ? ErrorValue::Div0 : code == 0x2A ? ErrorValue::NA : code == 0x17 ? ErrorValue::Ref
                     : code == 0x1D ? ErrorValue::Name : code == 0x24 ? ErrorValue::Num : code == 0x00 ? ErrorValue::Null
                                                                                                          : ErrorValue::Value;
        } else if (result[0] == 3) {
          // An empty text is complete here, so no STRING record is awaited.
          cell.value = std::string();
        }
        // The slot is free at this point, since the previous formula was settled before the
        // switch.
        waiting = std::move(cell);
        break;
      }
      default: break;
    }
  }
  // Needed when the stream ends without an EOF record right after a formula; in the other cases
  // nothing is waiting any more.
  if (!settle()) return stop();
  return {};
}

}  // namespace xls_detail

// Tells failures to read the file ("I/O error: ") apart from content that is no xls workbook. The
// workbook takes the stream's bytes over, so it needs neither the file nor the compound file
// afterwards.
std::expected<std::unique_ptr<Workbook>, Failure> open_xls(const std::filesystem::path& path) {
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(Failure{"I/O error: " + file.error().text});
  auto compound = compound_file::StreamFile::read(*file);
  if (!compound) {
    if (compound.error().io) return std::unexpected(Failure{"I/O error: " + compound.error().io->text});
    return std::unexpected(Failure{std::string(xls_detail::PREFIX) + "Cannot detect file format: " + compound.error().reason});
  }
  const compound_file::StreamEntry* entry = compound->find("Workbook");
  // BIFF8 files name the stream "Workbook", BIFF5 files "Book"; the newer one is preferred when
  // both exist.
  if (!entry) entry = compound->find("Book");
  if (!entry) return std::unexpected(Failure{std::string(xls_detail::PREFIX) + "File not found 'Workbook'"});
  // A walk that comes back to a sector reads the same bytes again and again: damage, not a workbook.
  if (compound->loops(*entry)) return std::unexpected(Failure{std::string(xls_detail::PREFIX) + std::string(DAMAGED_FILE)});
  auto stream = compound->stream(*entry);
  if (!stream) return std::unexpected(Failure{std::string(xls_detail::PREFIX) + stream.error()});
  auto workbook = std::make_unique<xls_detail::XlsWorkbook>(std::move(*stream));
  // Loaded before it is returned, so a caller gets a workbook whose sheets and tables are ready
  // for read_cells.
  if (auto loaded = workbook->load(); !loaded) return std::unexpected(loaded.error());
  return workbook;
}

}  // namespace quorvel::comparison::workbook::internal
