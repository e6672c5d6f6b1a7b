/*
 * Turns away workbooks that are damaged or too large, giving the reason as an AppError. ZIP
 * containers are judged by their entries: how many, whether they can be read, and the sizes they
 * declare. An ods file's content.xml and an xls workbook stream are walked to measure the block of
 * cells each sheet spans, so one far-off cell counts for the whole block up to it. Package parts
 * are streamed through CheckedPart into the XML reader. Several checks return success on input
 * they cannot open or parse, so success alone does not mean that the workbook can be read.
 */
#include "formats/workbook/extraction/checks.hpp"
#include "formats/workbook/extraction/checked_part.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <span>
#include <limits>
#include <vector>

#include "formats/archive/plain_reason.hpp"
#include "formats/archive/compound_file/compound_file.hpp"
#include "formats/archive/compound_file/streams.hpp"
#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"
#include "formats/archive/zip/archive.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::document::workbook_text {

namespace checks_detail {

constexpr std::size_t MAX_ENTRIES = 10'000;
constexpr std::uint64_t MAX_CELL_DATA = 536'870'912;
// Cells in one sheet's used block: 65,536 rows by 256 columns. A block of exactly this size
// passes, since the tests use >.
constexpr std::uint64_t MAX_CELLS = 16'777'216;
// Bytes, not cells, though the number equals MAX_CELLS. check_package_parts passes over larger
// parts without reading them.
constexpr std::uint64_t MAX_EXAMINED_PART = 16'777'216;
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Stays at the largest value instead of wrapping: add(U64_MAX, 1) is U64_MAX. A wrapped sum would
// be small and slip under the limits it is compared with.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > U64_MAX - b ? U64_MAX : a + b; }

errors::AppError native(std::string_view text) { return errors::AppError::native(std::string(text)); }

std::expected<zip::Archive, errors::AppError> open_container(const std::filesystem::path& path) {
  // Tried first so that a file that cannot be opened is reported as an I/O error and not as a bad
  // ZIP container.
  if (auto file = file_io::File::open_read(path); !file) return std::unexpected(errors::AppError::io(file.error()));
  auto archive = zip::Archive::open(path);
  if (!archive) {
    return std::unexpected(native("Spreadsheet is not a valid ZIP container: " + archive::plain_reason(archive.error())));
  }
  return std::move(*archive);
}

bool ends_with_any(std::string_view name, std::initializer_list<std::string_view> endings) {
  for (std::string_view ending : endings) {
    if (name.size() >= 4 && name.ends_with(ending)) return true;
  }
  return false;
}

// The repeat value of an exactly named attribute, raw: digits with an optional "+", else 1.
std::uint64_t repeat_value(std::string_view tag, std::string_view name) {
  xml::pull::Attributes attributes(tag);
  while (auto next = attributes.next()) {
    // A malformed attribute ends the search, so a repeat that stands after it counts as 1.
    if (!*next) break;
    if ((*next)->name != name) continue;
    std::string_view raw = (*next)->value;
    if (raw.starts_with('+')) raw.remove_prefix(1);
    std::uint64_t value = 0;
    // The number must fill the whole value: "+12" gives 12 and "0" gives 0, while "12x", an empty
    // value and a number too big for 64 bits give 1.
    const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    if (raw.empty() || error != std::errc{} || end != raw.data() + raw.size()) return 1;
    return value;
  }
  return 1;
}

bool has_attribute(std::string_view tag, std::initializer_list<std::string_view> names) {
  xml::pull::Attributes attributes(tag);
  while (auto next = attributes.next()) {
    if (!*next) continue;
    for (std::string_view name : names) {
      if ((*next)->name == name) return true;
    }
  }
  return false;
}

struct Span {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
// One row element, standing for `repeat` equal rows. The span runs from the first to the last
// column with content, gaps included, and is none where the row holds no content.
struct RowRecord {
  std::uint64_t repeat = 1;
  std::optional<Span> span;
};

// Measures from the first to the last row with content; blank rows count only between those. Rows
// of repeat 1 with span {0, 1}, repeat 10 with none and repeat 2 with span {3, 3} give a height of
// 13 and a width of 4, so 52 cells. Blank rows before or after them, however often repeated, add
// nothing.
bool table_too_large(const std::vector<RowRecord>& rows) {
  std::size_t first = rows.size();
  std::size_t last = 0;
  std::uint64_t least = U64_MAX;
  std::uint64_t greatest = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].span) continue;
    if (first == rows.size()) first = i;
    last = i;
    least = std::min(least, rows[i].span->first);
    greatest = std::max(greatest, rows[i].span->last);
  }
  if (first == rows.size()) return false;
  std::uint64_t height = 0;
  for (std::size_t i = first; i <= last; ++i) height = add(height, rows[i].repeat);
  std::uint64_t width = greatest - least + 1;
  if (width == 0) width = U64_MAX;
  // Divides before multiplying, as a product past 64 bits could wrap to a small number. A height
  // of 0, from rows repeated 0 times, is kept out of the division.
  if (height != 0 && width > U64_MAX / height) return true;
  return height * width > MAX_CELLS;
}

// A record at `at`: its type and data, the CONTINUE records after it skipped; none where the
// stream ends or a length does not fit.
std::optional<std::pair<std::uint16_t, std::string_view>> xls_record(std::string_view stream, std::size_t& at) {
  // Reads one record and moves past it: two bytes of type, two of length, low byte first, then the
  // data. FD 00 0A 00 is type 0x00FD with 10 bytes of data, and `at` moves by 14. On failure `at`
  // stays where it was.
  const auto one = [&](std::uint16_t& type, std::string_view& data) {
    // The position can come from an offset stored in the file and lie past the end, where the
    // subtraction would wrap to a huge number.
    if (at > stream.size() || stream.size() - at < 4) return false;
    type = static_cast<std::uint16_t>(static_cast<unsigned char>(stream[at]) | static_cast<unsigned char>(stream[at + 1]) << 8);
    const std::size_t size = static_cast<unsigned char>(stream[at + 2]) | static_cast<unsigned char>(stream[at + 3]) << 8;
    if (stream.size() - at - 4 < size) return false;
    data = stream.substr(at + 4, size);
    at += 4 + size;
    return true;
  };
  std::uint16_t type = 0;
  std::string_view data;
  if (!one(type, data)) return std::nullopt;
  while (at + 4 <= stream.size() && stream[at] == 0x3C && stream[at + 1] == 0) {
    std::uint16_t next = 0;
    std::string_view ignored;
    if (!one(next, ignored)) return std::nullopt;
  }
  return std::pair(type, data);
}

// Reads n bytes, at most 4, low byte first: 34 12 gives 0x1234. It tests no bounds, so callers
// compare the data's size first.
std::uint32_t le_at(std::string_view data, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t{static_cast<unsigned char>(data[at + i])} << (8 * i);
  return v;
}

struct Box {
  bool any = false;
  std::uint32_t top = 0, bottom = 0, left = 0, right = 0;
  void widen(std::uint32_t row, std::uint32_t first_column, std::uint32_t last_column) {
    if (!any) {
      *this = Box{true, row, row, first_column, last_column};
      return;
    }
    top = std::min(top, row);
    bottom = std::max(bottom, row);
    left = std::min(left, first_column);
    right = std::max(right, last_column);
  }
  bool too_large() const {
    if (!any) return false;
    // Counted in 64 bits: rows and columns 0 to 65,535 make 4,294,967,296 cells, which 32 bits
    // would cut to 0.
    const std::uint64_t width = right >= left ? std::uint64_t{right} - left + 1 : 0;
    return (std::uint64_t{bottom} - top + 1) * width > MAX_CELLS;
  }
};

}  // namespace checks_detail

// Walks the stream's opening records for the sheet offsets, then each sheet from its own offset,
// stopping at type 0x000A. A walk also stops where a record does not fit; the cells met before
// that are still judged.
std::expected<void, errors::AppError> scan_sheet_boxes(std::string_view stream) {
  using namespace checks_detail;
  std::vector<std::uint32_t> offsets;
  std::size_t at = 0;
  while (const auto record = xls_record(stream, at)) {
    if (record->first == 0x000A) break;
    if (record->first == 0x0085 && record->second.size() >= 4) offsets.push_back(le_at(record->second, 0, 4));
  }
  for (std::uint32_t offset : offsets) {
    Box cells;
    Box formulas;
    std::size_t position = offset;
    while (const auto record = xls_record(stream, position)) {
      const auto [type, data] = *record;
      if (type == 0x000A) break;
      const bool plain = type == 0x00D6 || type == 0x00FD || type == 0x0203 || type == 0x0204 || type == 0x0205 ||
                         type == 0x027E;
      if (type == 0x0006 && data.size() >= 20) {
        const auto row = le_at(data, 0, 2);
        const auto column = le_at(data, 2, 2);
        cells.widen(row, column, column);
        formulas.widen(row, column, column);
      } else if (type == 0x00BD && data.size() >= 6) {
        // A record for a run of columns in one row, the last column in its closing two bytes.
        // Ordering the two keeps left at or below right: 7 and 3 widen the box to columns 3
        // through 7.
        const auto first = le_at(data, 2, 2);
        const auto last = le_at(data, data.size() - 2, 2);
        cells.widen(le_at(data, 0, 2), std::min(first, last), std::max(first, last));
      } else if (plain && data.size() >= 4) {
        const auto column = le_at(data, 2, 2);
        cells.widen(le_at(data, 0, 2), column, column);
      }
    }
    if (cells.too_large() || formulas.too_large()) {
      return std::unexpected(native("Spreadsheet names cells beyond the rows and columns an XLS sheet can hold"));
    }
  }
  return {};
}

namespace checks_detail {

// Why the events of a reader are not well-formed XML, or none when they are.
std::optional<std::string_view> events_error(xml::pull::Reader& reader) {
  // Input can end without an error and still have shown no element, so this is tracked apart from
  // the reader's errors.
  bool element = false;
  while (true) {
    const auto event = reader.next();
    if (!event) return "its XML is cut short or malformed";
    if (event->kind == xml::pull::EventKind::end_of_input) break;
    if (event->kind == xml::pull::EventKind::start || event->kind == xml::pull::EventKind::empty) element = true;
  }
  if (!element) return "it holds no XML";
  if (!reader.open_elements().empty()) return "its XML is cut short or malformed";
  return std::nullopt;
}

}  // namespace checks_detail

std::expected<void, errors::AppError> validate_spreadsheet_container_entries(const std::filesystem::path& path,
                                                                            bool numbers) {
  using namespace checks_detail;
  auto archive = open_container(path);
  if (!archive) return std::unexpected(archive.error());
  const auto& entries = archive->entries();
  if (entries.size() > MAX_ENTRIES) return std::unexpected(native("Spreadsheet contains too many entries"));
  std::uint64_t total = 0;
  bool iwa = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (auto readable = archive->check_readable(i); !readable) {
      return std::unexpected(native("Spreadsheet entry could not be read: " + readable.error()));
    }
    const std::string name = encodings::ascii_lower(entries[i].name);
    if (ends_with_any(name, {".iwa"})) iwa = true;
    if (!ends_with_any(name, {".xml", ".bin", ".iwa"})) continue;
    const std::uint64_t size = entries[i].uncompressed_size;
    // These are declared sizes; nothing is unpacked here. Two parts of 300,000,000 bytes pass one
    // by one, but their sum of 600,000,000 is refused.
    if (size > MAX_CELL_DATA || add(total, size) > MAX_CELL_DATA) {
      return std::unexpected(native("Spreadsheet cell data unpacks to more than the 512 MB a comparison reads"));
    }
    total += size;
  }
  if (numbers && !iwa) return std::unexpected(native("Numbers spreadsheet contains no IWA cell data"));
  return {};
}

// Walks the XML once, with a column cursor for the current row and a record for each row of the
// current table, and judges the table at its end tag. A table that the XML breaks off inside is
// not judged.
std::expected<void, errors::AppError> validate_ods_cell_extent(const std::filesystem::path& path) {
  using namespace checks_detail;
  using xml::pull::EventKind;
  auto archive = open_container(path);
  if (!archive) return std::unexpected(archive.error());
  const auto index = archive->find("content.xml");
  if (!index) return {};
  const std::uint64_t declared = archive->entries()[*index].uncompressed_size;
  // One byte more than declared is asked for, so that an excess shows: with 100 declared, 101
  // bytes coming back are refused.
  const auto content = archive->read(*index, add(declared, 1));
  // Cut short or damaged: the reading that follows words it.
  if (!content) return {};
  if (content->size() > declared) {
    return std::unexpected(native("Spreadsheet entry could not be read: content.xml unpacks to more than the " +
                                  std::to_string(declared) + " bytes its header declares"));
  }
  xml::pull::Reader reader(*content);
  std::vector<RowRecord> rows;
  RowRecord row;
  std::uint64_t cursor = 0;
  while (true) {
    const auto event = reader.next();
    if (!event || event->kind == EventKind::end_of_input) return {};
    const std::string_view name = event->name;
    const bool start = event->kind == EventKind::start;
    const bool empty = event->kind == EventKind::empty;
    if (start || empty) {
      if (name == "table:table") {
        rows.clear();
      } else if (name == "table:table-row") {
        row = RowRecord{repeat_value(event->content, "table:number-rows-repeated"), std::nullopt};
        cursor = 0;
        // A self-closing row brings no end event, so it is recorded at once.
        if (empty) rows.push_back(row);
      } else if (name == "table:table-cell" || name == "table:covered-table-cell") {
        const std::uint64_t n = repeat_value(event->content, "table:number-columns-repeated");
        // A cell with a start tag counts as held whatever is inside it, a self-closing one only
        // with a value or formula attribute. A repeat of 0 is shut out because `last` would wrap
        // at column 0.
        const bool content_held =
            n != 0 && (start || has_attribute(event->content, {"office:value", "office:date-value", "office:time-value",
                                                               "office:string-value", "office:boolean-value",
                                                               "table:formula"}));
        if (content_held) {
          // Three blank columns and then a held cell repeated twice give cursor 3 and last 4, so
          // the span is {3, 4}. Blank cells move only the cursor, so blank fill to the right of
          // the data adds no width.
          const std::uint64_t last = add(cursor, n) - 1;
          if (!row.span) row.span = Span{cursor, last};
          row.span->last = last;
        }
        cursor = add(cursor, n);
      }
    } else if (event->kind == EventKind::end) {
      if (name == "table:table-row") {
        rows.push_back(row);
      } else if (name == "table:table" && table_too_large(rows)) {
        return std::unexpected(native("Spreadsheet sheet spans more cells than can be compared safely"));
      }
    }
  }
}

std::expected<void, errors::AppError> check_package_parts(const std::filesystem::path& path,
                                                          std::string_view upper_extension) {
  using namespace checks_detail;
  if (auto file = file_io::File::open_read(path); !file) return std::unexpected(errors::AppError::io(file.error()));
  auto archive = zip::Archive::open(path);
  if (!archive) return {};
  bool package_files = false;
  bool workbook = false;
  const auto damaged = [&](std::string_view part, std::string_view reason) {
    return native(std::string(upper_extension) + " document part " + std::string(part) + " is damaged: " +
                  std::string(reason));
  };
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    const zip::Entry& entry = archive->entries()[i];
    // Skipped before the names are noted, so a workbook part that cannot be read counts as
    // missing.
    if (!archive->check_readable(i)) continue;
    const std::string name = encodings::ascii_lower(entry.name);
    if (name == "_rels/.rels" || name == "[content_types].xml") package_files = true;
    if (name == "xl/workbook.xml") workbook = true;
    // The flags above are already set, so a workbook part too large to examine still counts as
    // present.
    if (name.size() < 4 || !(name.ends_with(".xml") || name.ends_with(".rels")) || name.starts_with("xl/worksheets/") ||
        entry.uncompressed_size > MAX_EXAMINED_PART) {
      continue;
    }
    auto member = archive->open_member(i);
    if (!member) return std::unexpected(native("Spreadsheet entry could not be read: " + member.error().detail));
    // The entry's own failures come before what its bytes say, as when the part was read whole.
    CheckedPart part(std::move(*member), entry.uncompressed_size);
    xml::pull::Reader reader([&part](std::span<char> buffer) { return part.read(buffer); });
    const std::optional<std::string_view> xml_reason = events_error(reader);
    // The XML reading may stop at a fault short of the end. Reading on lets a read failure or an
    // excess size be reported ahead of the XML reason.
    part.read_rest();
    if (part.failure()) return std::unexpected(native("Spreadsheet entry could not be read: " + *part.failure()));
    if (part.size() > entry.uncompressed_size) {
      return std::unexpected(native("Spreadsheet entry could not be read: " + entry.name +
                                    " unpacks to more than the " + std::to_string(entry.uncompressed_size) +
                                    " bytes its header declares"));
    }
    if (!part.valid_utf8()) return std::unexpected(damaged(entry.name, "its XML is cut short or malformed"));
    if (xml_reason) return std::unexpected(damaged(entry.name, *xml_reason));
  }
  // Asked only where one of the two package files was seen, and after the parts, so damage to a
  // part is named first. Without either file the result is success, which leaves
  // extract_spreadsheet_cancellable free to read the worksheets directly.
  if (package_files && !workbook) return std::unexpected(damaged("xl/workbook.xml", "it is missing"));
  return {};
}

std::expected<void, errors::AppError> check_compound_workbook(const std::filesystem::path& path) {
  using namespace checks_detail;
  auto compound = compound_file::CompoundFile::open(path);
  if (!compound) {
    // Only a file that begins with the compound-file signature is refused as a broken one; for
    // others the verdict is left to the opening of the workbook.
    const auto head = file_io::leading_bytes(path, 8);
    if (head && *head == compound_file::signature) {
      return std::unexpected(native("Spreadsheet is not a readable compound-file workbook"));
    }
    return {};
  }
  std::optional<compound_file::DirectoryEntry> stream;
  // "Workbook" is preferred where both exist, and an entry of either name that is not a stream is
  // passed over.
  for (std::string_view name : {"Workbook", "Book"}) {
    auto entry = compound->root_entry(name);
    if (entry && entry->type == compound_file::EntryType::Stream) {
      stream = std::move(entry);
      break;
    }
  }
  if (!stream) return {};
  if (stream->size > MAX_CELL_DATA) {
    return std::unexpected(native("Spreadsheet cell data unpacks to more than the 512 MB a comparison reads"));
  }
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(errors::AppError::io(file.error()));
  auto streams = compound_file::StreamFile::read(*file);
  if (!streams) {
    // An I/O failure is reported, but a structure that cannot be followed returns success without
    // the grid scan, leaving the verdict to the opening.
    if (streams.error().io) return std::unexpected(errors::AppError::io(*streams.error().io));
    return {};
  }
  const compound_file::StreamEntry* entry = streams->find(stream->name);
  if (!entry) return {};
  auto bytes = streams->stream(*entry);
  if (!bytes) return {};
  return scan_sheet_boxes(*bytes);
}

}  // namespace quorvel::comparison::document::workbook_text
