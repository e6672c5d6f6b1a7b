/*
 * Opens a Numbers file as a ZIP archive, gathers the objects of its .iwa entries, and answers with
 * one heading line per table and a callback for the rows. extract_numbers_tables makes the first
 * pass: it goes from document to sheet to table info to model, and read_table loads text lists and
 * tiles and counts cells. Cell values are decoded only when the callback runs table_rows, which
 * uses row_cells, cell_offset, read_record and cell_text in that order. Both passes work on one
 * Reading, which the callback keeps alive.
 */
#include "formats/workbook/iwa/tables.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

#include "formats/workbook/sheet_text/cell_text.hpp"
#include "formats/archive/zip/archive.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document {

namespace {

constexpr std::uint32_t TILE_TYPE = 6002;
constexpr std::uint32_t DATA_LIST_TYPE = 6005;
constexpr std::uint32_t RICH_TEXT_TYPE = 6218;
constexpr std::uint32_t TEXT_STORAGE_TYPE = 2001;
// Handed to the walk that fills the object table. Each type that the lookups below ask for is
// among them.
constexpr std::array<std::uint32_t, 8> TABLE_TYPES{1, 2, IWA_TABLE_INFO, IWA_TABLE_MODEL, TILE_TYPE,
                                                   DATA_LIST_TYPE, RICH_TEXT_TYPE, TEXT_STORAGE_TYPE};
constexpr std::uint64_t DEFAULT_TILE_ROWS = 256;
// Marks a column without a cell in a row's offsets. It is compared with the raw 16-bit value,
// before a wide row's offset is multiplied by four.
constexpr std::uint16_t NO_CELL = 0xFFFF;

// Cell kinds, the same in both record layouts.
enum CellKind : std::uint8_t {
  NUMBER = 2, TEXT = 3, DATE = 5, BOOLEAN = 6, DURATION = 7, ERROR = 8, RICH_TEXT = 9, CURRENCY = 10
};

using TextList = std::unordered_map<std::uint32_t, std::string>;

// What the row pass needs from one model. The tiles are views of payloads found through the object
// table and are still undecoded, so a Table is kept together with the Reading it came from. Tables
// that refer to the same list id share one TextList.
struct Table {
  std::string name;
  std::uint64_t rows = 0;
  std::uint64_t columns = 0;
  std::uint64_t tile_rows = DEFAULT_TILE_ROWS;
  bool wide_rows = false;
  std::vector<std::pair<std::uint64_t, std::string_view>> tiles;  // by tile number
  std::shared_ptr<const TextList> strings;
  std::shared_ptr<const TextList> rich_texts;
};

// The state that outlives extract_numbers_tables, held by the rows callback through a shared_ptr.
// The first pass fills it and table_rows takes it as const, so asking for rows changes nothing
// here.
struct Reading {
  ObjectTable objects;
  std::vector<std::shared_ptr<const Table>> tables;  // a table placed twice is listed twice
  NumbersLimits limits;
  std::unordered_map<std::uint64_t, std::shared_ptr<const TextList>> lists;  // read once each
  std::uint64_t copied = 0;  // text bytes the lists hold: never more than the content
};

// Works from the right, so the positions still to be visited do not shift: "1048576" becomes
// "1048,576" and then "1,048,576". The loop stops at three digits or fewer, which keeps a comma
// from landing in front.
std::string number_with_commas(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// Neither this nor le_double checks bounds. read_record does so first: its 12-byte minimum covers
// the flags at byte 8, and `take` covers the fields after them.
std::uint32_t le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

double le_double(std::string_view bytes, std::size_t at) {
  double value = 0;
  // Copied rather than read through a pointer, because a field may start at an offset that is not
  // aligned for a double.
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// The plain text of a rich-text payload: its storage's text runs joined.
std::optional<std::string> rich_text(const ObjectTable& objects, std::string_view reference) {
  // Two hops: the payload's field 1 refers to a text storage, whose field 3 entries are the runs.
  // A break on the way gives none instead of a failure, so read_data_list leaves out that one
  // entry and the rest of the list survives.
  const auto payload = resolve_reference(objects, reference, RICH_TEXT_TYPE);
  if (!payload) return std::nullopt;
  const auto fields = proto_fields(*payload);
  if (!fields) return std::nullopt;
  const auto storage_reference = first_bytes(*fields, 1);
  if (!storage_reference) return std::nullopt;
  const auto storage = resolve_reference(objects, *storage_reference, TEXT_STORAGE_TYPE);
  if (!storage) return std::nullopt;
  const auto storage_fields = proto_fields(*storage);
  if (!storage_fields) return std::nullopt;
  std::string text;
  for (const std::string_view run : proto_bytes(*storage_fields, 3)) text += run;
  return text;
}

// A string or rich-text table: its entries by key, read once however many tables share it.
std::expected<std::shared_ptr<const TextList>, std::string> read_data_list(Reading& reading,
                                                                           std::string_view reference,
                                                                           std::uint64_t& steps) {
  // A reference is itself a small message with the object's id in field 1. Without a readable id
  // the list is simply empty, and nothing is remembered for it.
  const auto reference_fields = proto_fields(reference);
  const auto id = reference_fields ? first_varint(*reference_fields, 1) : std::nullopt;
  if (!id) return std::make_shared<const TextList>();
  if (const auto found = reading.lists.find(*id); found != reading.lists.end()) return found->second;
  auto out = std::make_shared<TextList>();
  if (const auto payload = last_payload(reading.objects, *id, DATA_LIST_TYPE)) {
    const auto fields = proto_fields(*payload);
    if (!fields) return std::unexpected("its object archive is damaged");
    for (const std::string_view entry_bytes : proto_bytes(*fields, 3)) {
      const auto entry = proto_fields(entry_bytes);
      if (!entry) return std::unexpected("its object archive is damaged");
      // One step for the entry and one for each of its fields, so even an entry without fields
      // counts towards the limit.
      steps += entry->size() + 1;
      const auto key = first_varint(*entry, 1);
      // Records name their texts by 32-bit ids, so a wider key could not be looked up, and cutting
      // it down could hit another entry's key.
      if (!key || *key > UINT32_MAX) continue;
      std::optional<std::string> text;
      if (const auto plain = first_bytes(*entry, 3)) {
        text = std::string(*plain);
      } else if (const auto rich = first_bytes(*entry, 9)) {
        text = rich_text(reading.objects, *rich);
      }
      if (!text) continue;
      // Added before the text is stored. When a key repeats, the last text replaces the earlier
      // one but both have been counted, so `copied` never falls below what the lists hold.
      reading.copied += text->size();
      if (reading.copied > reading.limits.content_bytes)
        return std::unexpected(fmt::format("its objects unpack to more than {} bytes",
                                           number_with_commas(reading.limits.content_bytes)));
      (*out)[static_cast<std::uint32_t>(*key)] = std::move(*text);
    }
  }
  // Stored only once the list is complete. An id without a list payload is stored as an empty
  // list, so later tables that share it skip the search as well.
  reading.lists.emplace(*id, out);
  return out;
}

// Where a row's cells are: its record buffer, its offsets, and which record layout they use.
struct RowCells {
  std::uint64_t index = 0;  // within its tile
  std::string_view storage;
  std::string_view offsets;
  bool older = false;
  bool wide = false;
};

// Takes fields 6 and 7 when both are there, else the older layout's 3 and 4, else no row. The
// tile's flag or the row's own field 8 makes a newer row wide; an older row is never wide.
// read_table and table_rows both come through here with the same tile flag, so counting and
// decoding read the offsets alike.
std::optional<RowCells> row_cells(const ProtoFields& info, bool tile_wide) {
  const auto index = first_varint(info, 1);
  if (!index) return std::nullopt;
  RowCells row;
  row.index = *index;
  if (const auto storage = first_bytes(info, 6), offsets = first_bytes(info, 7); storage && offsets) {
    row.storage = *storage;
    row.offsets = *offsets;
    const auto wide = first_varint(info, 8);
    row.wide = tile_wide || (wide && *wide != 0);
  } else if (const auto old_storage = first_bytes(info, 3), old_offsets = first_bytes(info, 4);
             old_storage && old_offsets) {
    row.storage = *old_storage;
    row.offsets = *old_offsets;
    row.older = true;
  } else {
    return std::nullopt;
  }
  return row;
}

// The offsets are little-endian 16-bit values, one per column, so column 3 uses bytes 6 and 7.
// Bytes 0x10 0x00 give 16, which is byte 16 of the storage, or byte 64 in a wide row. The result
// is not checked against the storage; table_rows does that before it cuts the record out.
std::optional<std::uint64_t> cell_offset(const RowCells& row, std::uint64_t column) {
  if (column * 2 + 2 > row.offsets.size()) return std::nullopt;
  const auto at = static_cast<std::size_t>(column * 2);
  const auto raw = static_cast<std::uint16_t>(static_cast<unsigned char>(row.offsets[at]) |
                                              (static_cast<unsigned char>(row.offsets[at + 1]) << 8));
  if (raw == NO_CELL) return std::nullopt;
  // Wide rows count their offsets in words of four bytes.
  return row.wide ? std::uint64_t{raw} * 4 : std::uint64_t{raw};
}

// The fields one record holds, found by its flags.
struct Record {
  std::uint8_t kind = 0;
  std::optional<std::string_view> decimal;
  std::optional<double> number;
  std::optional<double> seconds;
  std::optional<std::uint32_t> string_id;
  std::optional<std::uint32_t> rich_id;
};

// Behind a 12-byte head the flagged fields stand packed in a fixed order. Each one present must be
// stepped over even if its value goes unused, or the later ones would be read from the wrong
// place. In the newer layout, flags 0x9 put a decimal at bytes 12 to 27 and the string id at 28.
// `bytes` runs on to the end of the row's storage, not of the record, so none means that the
// storage itself ran out.
std::optional<Record> read_record(std::string_view bytes, bool older) {
  if (bytes.size() < 12) return std::nullopt;
  Record record;
  const std::uint32_t flags = le32(bytes, 8);
  std::size_t at = 12;
  // `at` starts at 12, within the checked size, and grows only after this test passes. The
  // subtraction therefore cannot wrap, and `width` bytes can be read from the position returned.
  const auto take = [&](std::size_t width) -> std::optional<std::size_t> {
    if (bytes.size() - at < width) return std::nullopt;
    const std::size_t start = at;
    at += width;
    return start;
  };
  if (!older) {
    record.kind = static_cast<std::uint8_t>(bytes[1]);
    if (flags & 0x1) {
      const auto start = take(16);
      if (!start) return std::nullopt;
      record.decimal = bytes.substr(*start, 16);
    }
    if (flags & 0x2) {
      const auto start = take(8);
      if (!start) return std::nullopt;
      record.number = le_double(bytes, *start);
    }
    if (flags & 0x4) {
      const auto start = take(8);
      if (!start) return std::nullopt;
      record.seconds = le_double(bytes, *start);
    }
    if (flags & 0x8) {
      const auto start = take(4);
      if (!start) return std::nullopt;
      record.string_id = le32(bytes, *start);
    }
    if (flags & 0x10) {
      const auto start = take(4);
      if (!start) return std::nullopt;
      record.rich_id = le32(bytes, *start);
    }
    return record;
  }
  // The older record: style and formula ids stand before the value.
  record.kind = static_cast<std::uint8_t>(bytes[2]);
  // Each flag set here moves the value on by four bytes: with flags 0x12, the id under 0x2 fills
  // bytes 12 to 15 and the text id is read at 16.
  for (const std::uint32_t skipped : {0x2u, 0x80u, 0x400u, 0x800u, 0x8u})
    if ((flags & skipped) && !take(4)) return std::nullopt;
  // The older layout has one flag for both sorts of text id, so the kind read above decides which
  // list the id belongs to.
  if (flags & 0x10) {
    const auto start = take(4);
    if (!start) return std::nullopt;
    (record.kind == RICH_TEXT ? record.rich_id : record.string_id) = le32(bytes, *start);
  }
  if (flags & 0x20) {
    const auto start = take(8);
    if (!start) return std::nullopt;
    record.number = le_double(bytes, *start);
  }
  if (flags & 0x40) {
    const auto start = take(8);
    if (!start) return std::nullopt;
    record.seconds = le_double(bytes, *start);
  }
  return record;
}

std::expected<std::string, std::string> cell_text(const Table& table, const Record& record) {
  // The decimal wins when a record carries both forms. Older records never set it, so they use the
  // double.
  const auto number = [&]() -> std::optional<double> {
    if (record.decimal) return decimal128_value(*record.decimal);
    return record.number;
  };
  // A missing id, a missing list and an unknown key all give "", so such a cell looks the same as
  // an empty one in the output.
  const auto lookup = [](const std::shared_ptr<const TextList>& texts, std::optional<std::uint32_t> id) -> std::string {
    if (!id || !texts) return {};
    const auto found = texts->find(*id);
    return found == texts->end() ? std::string() : found->second;
  };
  switch (record.kind) {
    case NUMBER:
    case CURRENCY:
      if (const auto value = number()) return sheet_text::number_text(*value);
      return std::string();
    case DATE:
      // The seconds field comes first and the plain double stands in when it is absent; a decimal
      // is not consulted for dates.
      if (record.seconds) return numbers_date_text(*record.seconds);
      if (record.number) return numbers_date_text(*record.number);
      return std::string();
    case DURATION:
      if (const auto value = number()) return sheet_text::clock_text(*value);
      return std::string();
    case BOOLEAN:
      if (const auto value = number()) return std::string(*value != 0 ? "true" : "false");
      return std::string();
    case ERROR:
      return std::string("#VALUE!");
    case TEXT:
      // The other list is tried only when the record lacks its own kind of id, not when that id is
      // absent from its list.
      return record.string_id ? lookup(table.strings, record.string_id) : lookup(table.rich_texts, record.rich_id);
    case RICH_TEXT:
      return record.rich_id ? lookup(table.rich_texts, record.rich_id) : lookup(table.strings, record.string_id);
    default:
      return std::string();
  }
}

// Hands out the stored rows in rising order, decoding them afresh on each call. Row numbers that
// no tile holds are not reported, and a number stored twice in a tile is reported twice, in stored
// order. An error can come after earlier rows have already reached the sink. An `index` past the
// last table makes at() throw std::out_of_range.
std::expected<void, std::string> table_rows(const Reading& reading, std::size_t index, const NumbersRowSink& sink) {
  const Table& table = *reading.tables.at(index);
  std::vector<std::string> cells;
  std::vector<std::pair<std::uint64_t, RowCells>> rows;
  for (const auto& [tile_number, payload] : table.tiles) {
    const auto tile = proto_fields(payload);
    if (!tile) return std::unexpected("its object archive is damaged");
    const auto wide = first_varint(*tile, 7);
    rows.clear();
    for (const std::string_view info_bytes : proto_bytes(*tile, 5)) {
      const auto info = proto_fields(info_bytes);
      if (!info) return std::unexpected("its object archive is damaged");
      const auto row = row_cells(*info, table.wide_rows || (wide && *wide != 0));
      // Keeping the index below tile_rows holds each row inside its own tile's range. As the tiles
      // are already sorted, sorting the rows within each tile is then enough to order the table.
      if (!row || row->index >= table.tile_rows) continue;
      // With 256 rows to a tile, row 3 of tile 2 is row 2 * 256 + 3 = 515 of the table.
      const std::uint64_t absolute = tile_number * table.tile_rows + row->index;
      if (absolute >= table.rows) continue;
      rows.emplace_back(absolute, *row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [absolute, row] : rows) {
      // No more cells than the row has offsets for, whatever the model declares.
      const auto columns = static_cast<std::size_t>(std::min<std::uint64_t>(table.columns, row.offsets.size() / 2));
      cells.assign(columns, std::string());
      for (std::size_t column = 0; column < columns; ++column) {
        const auto offset = cell_offset(row, column);
        if (!offset) continue;
        if (*offset >= row.storage.size()) return std::unexpected("a cell record lies outside its row");
        const auto record = read_record(row.storage.substr(static_cast<std::size_t>(*offset)), row.older);
        if (!record) return std::unexpected("a cell record is cut short");
        auto text = cell_text(table, *record);
        if (!text) return std::unexpected(std::move(text.error()));
        if (text->size() > reading.limits.cell_text_bytes)
          return std::unexpected(
              fmt::format("a cell holds more than {} bytes of text", number_with_commas(reading.limits.cell_text_bytes)));
        cells[column] = std::move(*text);
      }
      while (!cells.empty() && cells.back().empty()) cells.pop_back();
      // A row whose cells are all empty still reaches the sink, with an empty span. The buffer is
      // used again for the next row, so the sink must copy what it wants to keep. A sink that
      // returns false ends the call as a success.
      if (!sink(absolute, cells)) return {};
    }
  }
  return {};
}

// The table's model read into what its rows need; none for a model that holds no cells.
std::expected<std::optional<Table>, std::string> read_table(Reading& reading, std::string_view model_payload,
                                                            std::uint64_t& steps, std::uint64_t& cells) {
  // Failure is kept for bytes that do not parse and for limits; a part that is merely absent
  // leaves the table with less in it. `steps` and `cells` belong to the caller and are only added
  // to here, never tested, so the caller has to compare them with the limits afterwards.
  const auto model = proto_fields(model_payload);
  if (!model) return std::unexpected("its object archive is damaged");
  Table table;
  table.rows = first_varint(*model, 6).value_or(0);
  table.columns = first_varint(*model, 7).value_or(0);
  const auto store_bytes = first_bytes(*model, 4);
  // Tested before the lists and tiles are touched, so a model without cells adds nothing to either
  // counter.
  if (table.rows == 0 || table.columns == 0 || !store_bytes) return std::optional<Table>();
  if (const auto name = first_bytes(*model, 8)) table.name = *name;
  const auto store = proto_fields(*store_bytes);
  if (!store) return std::unexpected("its object archive is damaged");
  if (const auto strings = first_bytes(*store, 4)) {
    auto read = read_data_list(reading, *strings, steps);
    if (!read) return std::unexpected(read.error());
    table.strings = std::move(*read);
  }
  if (const auto rich = first_bytes(*store, 17)) {
    auto read = read_data_list(reading, *rich, steps);
    if (!read) return std::unexpected(read.error());
    table.rich_texts = std::move(*read);
  }
  if (const auto tiles_bytes = first_bytes(*store, 3)) {
    const auto tiles = proto_fields(*tiles_bytes);
    if (!tiles) return std::unexpected("its object archive is damaged");
    // A zero is ignored and the default stays: with no rows to a tile, table_rows would turn away
    // every row index.
    if (const auto rows = first_varint(*tiles, 2); rows && *rows != 0) table.tile_rows = *rows;
    if (const auto wide = first_varint(*tiles, 3); wide && *wide != 0) table.wide_rows = true;
    for (const std::string_view entry_bytes : proto_bytes(*tiles, 1)) {
      const auto entry = proto_fields(entry_bytes);
      if (!entry) return std::unexpected("its object archive is damaged");
      const auto number = first_varint(*entry, 1);
      const auto reference = first_bytes(*entry, 2);
      // An entry without a number or a reference is passed over, as is one whose tile object is
      // not found. A tile that is found but does not parse fails the whole reading.
      if (!number || !reference || *number > UINT32_MAX) continue;
      const auto tile = resolve_reference(reading.objects, *reference, TILE_TYPE);
      if (!tile) continue;
      const auto tile_fields = proto_fields(*tile);
      if (!tile_fields) return std::unexpected("its object archive is damaged");
      const auto tile_wide = first_varint(*tile_fields, 7);
      // Cells are counted from the offsets, without decoding a record.
      for (const std::string_view info_bytes : proto_bytes(*tile_fields, 5)) {
        const auto info = proto_fields(info_bytes);
        if (!info) return std::unexpected("its object archive is damaged");
        steps += info->size() + 1;
        const auto row = row_cells(*info, table.wide_rows || (tile_wide && *tile_wide != 0));
        if (!row) continue;
        const std::uint64_t count = std::min<std::uint64_t>(table.columns, row->offsets.size() / 2);
        // Rows that table_rows later drops for lying beyond the table are counted too, so the
        // count is never lower than the number of cells decoded.
        for (std::uint64_t column = 0; column < count; ++column)
          if (cell_offset(*row, column)) ++cells;
      }
      table.tiles.emplace_back(*number, *tile);
    }
    // The model may list its tiles in any order, while table_rows relies on rising tile numbers to
    // hand the rows out in order.
    std::stable_sort(table.tiles.begin(), table.tiles.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return std::optional<Table>(std::move(table));
}

NumbersAnswer failed(std::string text) {
  NumbersAnswer answer;
  answer.failure = std::move(text);
  return answer;
}

}  // namespace

// The 128-bit integer is a compiler extension, and `__extension__` keeps pedantic builds from
// warning about it.
__extension__ using U128 = unsigned __int128;

double decimal128_value(std::string_view bytes) {
  if (bytes.size() < 16) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // The exponent's 14 bits are the low seven of byte 15 and the high seven of byte 14, stored with
  // 0x1820 added. Bytes 14 and 15 of 0x3E and 0x30 give 0x181F, thus -1, and with a mantissa of 15
  // the text is "15e-1", or 1.5.
  const int exponent = static_cast<int>(((byte(15) & 0x7F) << 7) | (byte(14) >> 1)) - 0x1820;
  // Bit 0 of byte 14 is the top bit of a 113-bit mantissa, which is why 64 bits would not do.
  U128 mantissa = byte(14) & 1;
  for (int i = 13; i >= 0; --i) mantissa = (mantissa << 8) | byte(static_cast<std::size_t>(i));
  std::string digits;
  // The test comes last so that a zero mantissa still yields the digit "0". Digits come out lowest
  // first, and the sign is pushed after them so that the reversal puts it in front.
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(mantissa % 10)));
    mantissa /= 10;
  } while (mantissa != 0);
  if (byte(15) & 0x80) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  digits += fmt::format("e{}", exponent);
  // strtod rounds the exact decimal to the nearest double.
  return std::strtod(digits.c_str(), nullptr);
}

std::string numbers_date_text(double seconds) {
  // The bound keeps the cast to an integer and the calendar arithmetic in range. It spans some
  // 9,500 years either way, so the year is tested again below, as the pattern has room for four
  // digits. Values outside either test are written as plain numbers.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 3e11) return sheet_text::number_text(seconds);
  using namespace std::chrono;
  const sys_seconds epoch = sys_days{year{2001} / January / 1};
  // Rounds down, also before the epoch: -0.5 becomes -1, which is 2000-12-31T23:59:59Z. A plain
  // cast would go towards zero and give midnight.
  const sys_seconds at = epoch + std::chrono::seconds(static_cast<std::int64_t>(std::floor(seconds)));
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss clock{at - day};
  if (static_cast<int>(date.year()) < 0 || static_cast<int>(date.year()) > 9999) return sheet_text::number_text(seconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count());
}

// A failure is reported in the answer's `failure`. The layout is cleared first, so a failure while
// the archive is being read leaves none, whereas one met later, among the tables, leaves the
// layout already filled in.
NumbersAnswer extract_numbers_tables(std::string_view bytes, std::optional<NumbersLayout>* layout,
                                     const NumbersLimits& limits) {
  if (layout) layout->reset();
  if (bytes.size() > limits.file_bytes) return failed("the file is larger than 500 MB");
  auto archive = zip::Archive::open_bytes(bytes);
  if (!archive) return failed("it is not a readable ZIP archive");
  if (archive->recorded_count() > limits.entries || archive->entries().size() > limits.entries)
    return failed(fmt::format("the archive holds more than {} files", number_with_commas(limits.entries)));
  auto reading = std::make_shared<Reading>();
  reading->limits = limits;
  // One walk serves all the entries, so its byte and step totals cover the whole archive and not a
  // single entry.
  IwaWalk walk{TABLE_TYPES, limits.content_bytes, 0, limits.steps};
  const auto walk_failure = [&](IwaFailure failure) {
    switch (failure) {
      case IwaFailure::Budget:
        return failed(fmt::format("its objects unpack to more than {} bytes", number_with_commas(limits.content_bytes)));
      case IwaFailure::Steps:
        return failed(fmt::format("reading it takes more than {} steps", number_with_commas(limits.steps)));
      case IwaFailure::Merged:
        return failed("it holds changes saved for merging, which cannot be read");
      case IwaFailure::Damaged:
        break;
    }
    return failed("its object archive is damaged");
  };
  for (std::size_t index = 0; index < archive->entries().size(); ++index) {
    const zip::Entry& entry = archive->entries()[index];
    if (!entry.name.ends_with(".iwa")) continue;
    if (auto readable = archive->check_readable(index); !readable)
      return failed(fmt::format("an archive entry could not be read: {}", readable.error()));
    // Compares by division, with the remainder settling the case of equality, so no product can
    // overflow. At a ratio of 100, 10 packed bytes may unpack to 1,000 but not to 1,005. An entry
    // with no packed bytes must unpack to none, which also avoids dividing by zero.
    const bool expands = entry.compressed_size == 0
                             ? entry.uncompressed_size > 0
                             : entry.uncompressed_size / entry.compressed_size > limits.entry_ratio ||
                                   (entry.uncompressed_size / entry.compressed_size == limits.entry_ratio &&
                                    entry.uncompressed_size % entry.compressed_size != 0);
    if (expands)
      return failed(fmt::format("an archive entry unpacks to more than {} times its size", limits.entry_ratio));
    if (entry.uncompressed_size > limits.content_bytes)
      return walk_failure(IwaFailure::Budget);
    // Never past the size the entry declares.
    auto data = archive->read(index, entry.uncompressed_size);
    if (!data) return failed(fmt::format("an archive entry could not be read: {}", data.error()));
    std::string stream;
    if (auto decoded = decode_iwa_chunks(*data, stream, walk); !decoded) return walk_failure(decoded.error());
    if (auto walked = read_iwa_objects(stream, reading->objects, walk); !walked) return walk_failure(walked.error());
    // Added once the entry's objects have been read, so the next entry starts from the sum of
    // those before it.
    walk.decompressed += stream.size();
  }
  auto sheets = layout_from_objects(reading->objects);
  if (layout && !reading->objects.empty()) *layout = sheets;

  // The tables in document order: each sheet's table infos, in the order the sheet places them.
  std::uint64_t steps = walk.steps;
  std::uint64_t cells = 0;
  std::string text;
  // A model placed again is read once; its cells count again, as they are written again.
  struct Known {
    std::shared_ptr<const Table> table;
    std::uint64_t cells = 0;
  };
  std::unordered_map<std::uint64_t, Known> known;
  std::optional<std::string_view> document;
  // Stops at the first object that has a payload of type 1. If there is none, `document` stays
  // empty and the answer is a success with no text and no tables.
  for (const auto& [id, payloads] : reading->objects)
    if ((document = last_payload(reading->objects, id, 1))) break;
  if (document) {
    const auto fields = proto_fields(*document);
    if (!fields) return failed("its object archive is damaged");
    for (const std::string_view sheet_reference : proto_bytes(*fields, 1)) {
      const auto sheet_payload = resolve_reference(reading->objects, sheet_reference, 2);
      if (!sheet_payload) continue;
      const auto sheet = proto_fields(*sheet_payload);
      if (!sheet) return failed("its object archive is damaged");
      for (const std::string_view drawable : proto_bytes(*sheet, 2)) {
        // A sheet may place things other than tables; they do not resolve to a table info and are
        // skipped.
        const auto info_payload = resolve_reference(reading->objects, drawable, IWA_TABLE_INFO);
        if (!info_payload) continue;
        const auto info = proto_fields(*info_payload);
        if (!info) return failed("its object archive is damaged");
        const auto model_reference = first_bytes(*info, 2);
        if (!model_reference) continue;
        const auto model_fields = proto_fields(*model_reference);
        const auto model_id = model_fields ? first_varint(*model_fields, 1) : std::nullopt;
        if (!model_id) continue;
        const auto model = last_payload(reading->objects, *model_id, IWA_TABLE_MODEL);
        if (!model) continue;
        ++steps;
        // The entry is made before the model is read, so that read_table can count straight into
        // it. A model without cells keeps a null table, and a second placement then skips it
        // without reading it again.
        auto [entry, added] = known.try_emplace(*model_id);
        if (added) {
          auto table = read_table(*reading, *model, steps, entry->second.cells);
          if (!table) return failed(std::move(table.error()));
          if (*table) entry->second.table = std::make_shared<const Table>(std::move(**table));
        }
        cells += entry->second.cells;
        if (cells > limits.table_cells)
          return failed(fmt::format("the document holds more than {} table cells", number_with_commas(limits.table_cells)));
        // Cells count as steps here, on top of having a limit of their own. Both tests run after
        // each placement, so reading stops at the table that crosses a limit.
        if (steps + cells > limits.steps)
          return failed(fmt::format("reading it takes more than {} steps", number_with_commas(limits.steps)));
        if (!entry->second.table) continue;
        if (text.size() + entry->second.table->name.size() > limits.content_bytes)
          return walk_failure(IwaFailure::Budget);
        text += "# ";
        // A heading is one line, whatever the name holds; a blank name still takes its line, so
        // that the headings after it stay with their tables.
        const std::size_t start = text.size();
        // A name of "A\nB" gives the line "# A B", and a name of nothing but white space gives "#
        // Table".
        for (const char c : entry->second.table->name) text += (c == '\n' || c == '\r') ? ' ' : c;
        if (encodings::trim_unicode_white_space(std::string_view(text).substr(start)).empty()) {
          text.resize(start);
          text += "Table";
        }
        text += '\n';
        // Pushed together with its heading, so the n-th heading and table n of the callback stay
        // matched, even when one model is placed twice.
        reading->tables.push_back(entry->second.table);
      }
    }
  }
  NumbersAnswer answer;
  NumbersDocumentAnswer extracted;
  extracted.text = std::move(text);
  extracted.table_count = reading->tables.size();
  // Captures the shared_ptr by value, so the objects, lists and tiles live as long as a copy of
  // this callback does.
  extracted.rows = [reading](std::size_t table, const NumbersRowSink& sink) { return table_rows(*reading, table, sink); };
  answer.documents.push_back(std::move(extracted));
  return answer;
}

}  // namespace quorvel::comparison::document
