/*
 * Turns one workbook into the text a comparison reads, with notes on what the reader should know
 * about it. extract_spreadsheet_cancellable refuses unfit files, opens the book, then takes the
 * sheets in the book's order, each through its own SheetWriter on one shared text. Two helper
 * threads overlap this work: one checks the package parts while the book opens, the other reads
 * cell notes while the cells are read, and each is joined before its result is used. The smaller
 * functions word failures, sheet names and notes as plain sentences.
 */
#include "formats/workbook/extraction/extraction.hpp"

#include <algorithm>
#include <cstdio>

#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "formats/workbook/extraction/cell_notes.hpp"
#include "formats/workbook/extraction/cell_pipe.hpp"
#include "formats/workbook/extraction/checks.hpp"
#include "formats/workbook/workbook.hpp"
#include "formats/archive/zip/archive.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/file_io/file.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::document::workbook_text {

namespace extraction_detail {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

errors::AppError native(std::string text) { return errors::AppError::native(std::move(text)); }

// Falls back to the whole path where the last component names no file: "books/" has an empty
// filename, so the path itself is shown.
std::string document_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  const std::string text = name.string();
  if (text.empty() || text == "." || text == "..") return encodings::lossy_utf8(path.string());
  return encodings::lossy_utf8(text);
}

// Expects at least one name. Sheets A and B hidden in book.xlsx give "2 sheets are hidden in
// book.xlsx (A, B) and are compared like the visible sheets".
std::string hidden_note(const std::vector<std::string>& hidden, const std::filesystem::path& path) {
  const std::string document = document_name(path);
  if (hidden.size() == 1) {
    return "Sheet " + hidden.front() + " is hidden in " + document + " and is compared like the visible sheets";
  }
  std::string names;
  for (const std::string& name : hidden) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return std::to_string(hidden.size()) + " sheets are hidden in " + document + " (" + names +
         ") and are compared like the visible sheets";
}

// Chooses the message by the failure's wording, so the phrases here must match those the opening
// produces. For an XLSX file, "File not found 'xl/styles.xml'" becomes "XLSX document part
// xl/styles.xml is damaged: it is missing"; without the closing quote the later cases are tried.
errors::AppError open_failure(const workbook::Failure& failure, std::string_view upper_extension) {
  const std::string_view description = failure.description;
  if (failure.entry_unreadable) return native("Spreadsheet entry could not be read: " + failure.description);
  constexpr std::string_view NOT_FOUND = "File not found '";
  if (const std::size_t at = description.find(NOT_FOUND); at != std::string_view::npos) {
    const std::size_t start = at + NOT_FOUND.size();
    if (const std::size_t end = description.find('\'', start); end != std::string_view::npos) {
      return native(std::string(upper_extension) + " document part " +
                    std::string(description.substr(start, end - start)) + " is damaged: it is missing");
    }
  }
  if (description.find("Relationship not found") != std::string_view::npos) {
    return native("Spreadsheet could not be read: a part its workbook names is missing");
  }
  return native("Spreadsheet could not be read: " + plain_sheet_error(description));
}

// Whether the package lacks its workbook part, so that its worksheets are read directly.
bool lacks_workbook_part(const std::filesystem::path& path) {
  auto archive = zip::Archive::open(path);
  // An archive that does not open counts as lacking the part, and so does a part that is listed
  // but cannot be read.
  if (!archive) return true;
  const auto index = archive->find("xl/workbook.xml");
  return !index || !archive->check_readable(*index);
}

}  // namespace extraction_detail

// Turns known wordings into a short reason that fits after a colon: "Worksheet 'Data' not found"
// becomes "it is missing". A description it does not know is returned unchanged.
std::string plain_sheet_error(std::string_view description) {
  if (description.find("Xml error") != std::string_view::npos ||
      description.find("Unexpected end of xml") != std::string_view::npos) {
    return "its XML is cut short or malformed";
  }
  if (description.find("Cannot detect file format") != std::string_view::npos) return "its format could not be recognized";
  // Matched at the end, so that any context before the phrase is dropped.
  if (description.ends_with(workbook::DAMAGED_FILE)) return std::string(workbook::DAMAGED_FILE);
  if (description.size() >= 11 && description.starts_with("Worksheet '") && description.ends_with("' not found")) {
    return "it is missing";
  }
  return std::string(description);
}

std::string quoted_sheet_name(std::string_view name) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < name.size()) {
    const auto step = encodings::utf8_step(name, i);
    const char32_t c = step.valid ? step.code_point : 0xFFFD;
    // At least 1, since a step of length 0 would leave i in place and the loop would not end.
    const std::size_t length = std::max<std::size_t>(step.length, 1);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xFFFD || (c >= 0x2028 && c <= 0x2029) ||
            (c >= 0x200B && c <= 0x200F) || c == 0xFEFF) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
          out += hex;
        } else {
          out.append(name.substr(i, length));
        }
    }
    i += length;
  }
  out += '"';
  return out;
}

std::expected<WorkbookText, errors::AppError> extract_spreadsheet_cancellable(const std::filesystem::path& path,
                                                                             std::string_view extension,
                                                                             const CancelCheck& cancelled,
                                                                             const OtherRoads& roads) {
  using namespace extraction_detail;
  const std::string upper_extension = upper(extension);
  // Compared as given, so only the lower-case spelling takes this road. The container is checked
  // before the road is looked for, so an unfit file gets its own reason even where no Numbers
  // reader is supplied.
  if (extension == "numbers") {
    if (auto checked = validate_spreadsheet_container_entries(path, true); !checked) {
      return std::unexpected(checked.error());
    }
    if (!roads.numbers) return std::unexpected(errors::AppError::unsupported_mode("numbers"));
    auto text = roads.numbers(path);
    if (!text) return std::unexpected(text.error());
    return WorkbookText{std::move(*text), "NUMBERS", {std::string(STORED_VALUES_NOTE)}};
  }
  const std::optional<DocumentFormat> format = sheet_text::workbook_document_format(extension);
  const bool xlsx_family = format == DocumentFormat::Xlsx || format == DocumentFormat::Xlsm || format == DocumentFormat::Xlam;
  if (xlsx_family || format == DocumentFormat::Xlsb || format == DocumentFormat::Ods) {
    if (auto checked = validate_spreadsheet_container_entries(path, false); !checked) {
      return std::unexpected(checked.error());
    }
  }
  // The package check reads the parts on a thread of its own while the workbook opens (a large
  // book's shared strings take both a while); its refusal still comes before the opening's.
  std::expected<void, errors::AppError> parts_checked;
  // Declared after parts_checked, which the thread's work writes, so on an early return the thread
  // object is destroyed first.
  threads::ScopedThread parts_thread;
  if (xlsx_family) {
    const auto check_parts = [&] { parts_checked = check_package_parts(path, upper_extension); };
    if (auto started = threads::ScopedThread::start({"package-check"}, check_parts)) {
      parts_thread = std::move(*started);
    } else {
      // No thread could be started, so the check runs here and the opening waits for it.
      check_parts();
    }
  }
  if (format == DocumentFormat::Xls) {
    if (auto checked = check_compound_workbook(path); !checked) return std::unexpected(checked.error());
  }
  if (format == DocumentFormat::Ods) {
    if (auto checked = validate_ods_cell_extent(path); !checked) return std::unexpected(checked.error());
  }
  WorkbookText result{{}, upper_extension, {std::string(STORED_VALUES_NOTE)}};

  std::expected<std::unique_ptr<workbook::Workbook>, workbook::Failure> opened;
  if (xlsx_family) {
    opened = workbook::open_workbook(path, workbook::Kind::Xlsx);
  } else if (format == DocumentFormat::Xlsb) {
    opened = workbook::open_workbook(path, workbook::Kind::Xlsb);
  } else if (format == DocumentFormat::Xls) {
    opened = workbook::open_workbook(path, workbook::Kind::Xls);
  } else if (format == DocumentFormat::Ods) {
    opened = workbook::open_workbook(path, workbook::Kind::Ods);
  } else {
    // An extension with no known format ends up here, with none of the checks above having run.
    opened = workbook::open_workbook_auto(path);
  }
  // The join must come before parts_checked is read, as the thread may still be writing it. For
  // formats without this check it holds its initial success.
  if (auto joined = parts_thread.join(); !joined) return std::unexpected(joined.error());
  if (!parts_checked) return std::unexpected(parts_checked.error());
  if (!opened) {
    // Xlsx alone has this second road, not xlsm or xlam. A ZIP with a readable `_rels/.rels` or
    // `[Content_Types].xml` but no workbook part was already refused by the package check.
    if (format == DocumentFormat::Xlsx && roads.worksheet_parts && lacks_workbook_part(path)) {
      result.notes.emplace_back(sheet_text::MISSING_WORKBOOK_STRUCTURE_NOTE);
      auto text = roads.worksheet_parts(path, extension, cancelled);
      if (!text) return std::unexpected(text.error());
      result.text = std::move(*text);
      return result;
    }
    return std::unexpected(open_failure(opened.error(), upper_extension));
  }
  workbook::Workbook& book = **opened;

  std::vector<std::string> hidden;
  for (const workbook::Sheet& sheet : book.sheets()) {
    if (sheet.visibility != workbook::Visibility::Visible) hidden.push_back(sheet.name);
  }
  if (!hidden.empty()) result.notes.push_back(hidden_note(hidden, path));

  // The notes read the package again on a thread of their own while the cells are read: they are
  // wanted only once a sheet's cells are written.
  NotesMap notes;
  const auto read_notes = [&] {
    if (xlsx_family) notes = xlsx_cell_notes(path);
    if (format == DocumentFormat::Ods) notes = ods_cell_notes(path);
    sort_notes(notes);
  };
  auto notes_thread = threads::ScopedThread::start({"sheet-notes"}, read_notes);
  if (!notes_thread) read_notes();
  bool notes_read = !notes_thread;
  // Joins on the first call only; later sheets find notes_read set. The thread fills `notes`, so
  // the map must not be read until this has succeeded.
  const auto notes_ready = [&]() -> std::expected<void, errors::AppError> {
    if (notes_read) return {};
    notes_read = true;
    return notes_thread->join();
  };
  const std::vector<CellNote> no_notes;
  // The text is sized once from the parts the cells are stored in (their markup is mostly larger
  // than the lines it becomes; room left untouched costs no memory), for the reason the shared
  // strings are: grown by doubling, it would free blocks of megabytes while the cells are read.
  std::uint64_t stored = 0;
  for (std::size_t index = 0; index < book.sheets().size(); ++index) {
    // Both the size and the running sum are capped, so a huge stored size cannot overflow the sum:
    // once the limit is reached, further sheets leave it there.
    const std::uint64_t size = std::min<std::uint64_t>(SHEET_TEXT_LIMIT, book.stored_size(index));
    stored = std::min<std::uint64_t>(SHEET_TEXT_LIMIT, stored + size);
  }
  result.text.reserve(static_cast<std::size_t>(stored));
  for (std::size_t index = 0; index < book.sheets().size(); ++index) {
    if (cancelled && cancelled()) return std::unexpected(errors::cancelled_error());
    const workbook::Sheet& sheet = book.sheets()[index];
    SheetWriter writer(result.text, sheet.name, cancelled);
    std::optional<errors::AppError> stopped;
    // The pipe is told only whether to go on, so the writer's error is kept in `stopped` for
    // read_pass to return.
    const cell_pipe::Take take = [&](workbook::Cell&& cell) {
      auto pushed = writer.push(std::move(cell));
      if (!pushed) stopped = std::move(pushed.error());
      return pushed.has_value();
    };
    const auto read_pass = [&](workbook::Pass pass) -> std::expected<void, errors::AppError> {
      // The cells are read on a thread of their own while they are written here.
      auto outcome = cell_pipe::read_and_take(
          [&](const workbook::CellSink& sink) { return book.read_cells(index, pass, sink); }, take);
      // A failure of the pipe itself is returned first, before the outcome of the reading is
      // looked at.
      if (!outcome) return std::unexpected(std::move(outcome.error()));
      // A cell the writer refused came before whatever the reading met after it.
      if (!outcome->taken_all && stopped) return std::unexpected(std::move(*stopped));
      auto& read = outcome->read;
      if (read) return {};
      // In an xlsx book, a sheet whose part is not a worksheet counts as having no cells, and it
      // is still finished with its notes.
      if (read.error().not_a_worksheet && book.kind() == workbook::Kind::Xlsx) return {};
      if (read.error().entry_unreadable) {
        return std::unexpected(native("Spreadsheet entry could not be read: " + read.error().description));
      }
      return std::unexpected(native("Spreadsheet sheet " + quoted_sheet_name(sheet.name) +
                                    " could not be read: " + plain_sheet_error(read.error().description)));
    };
    // An xlsb sheet is read twice into the same writer, the whole values pass before the formulas
    // pass; the other kinds give both in one.
    if (book.kind() == workbook::Kind::Xlsb) {
      if (auto read = read_pass(workbook::Pass::Values); !read) return std::unexpected(read.error());
      if (auto read = read_pass(workbook::Pass::Formulas); !read) return std::unexpected(read.error());
    } else {
      if (auto read = read_pass(workbook::Pass::Both); !read) return std::unexpected(read.error());
    }
    // Waiting here and not before the cells keeps the two readings side by side, and a fault in
    // this sheet's cells is reported ahead of one in the notes.
    if (auto ready = notes_ready(); !ready) return std::unexpected(std::move(ready.error()));
    // Notes are matched by sheet name; a sheet without an entry is finished with the empty list.
    const auto sheet_notes = notes.find(sheet.name);
    if (auto finished = writer.finish(sheet_notes == notes.end() ? no_notes : sheet_notes->second); !finished) {
      return std::unexpected(finished.error());
    }
  }
  return result;
}

}  // namespace quorvel::comparison::document::workbook_text
