#include "engines/document/extraction.hpp"

#include <fmt/format.h>

#include "engines/document/document_paths.hpp"
#include "base/document/formats.hpp"
#include "base/document/lines.hpp"
#include "formats/office/office_package.hpp"
#include "formats/pdf/pdf_text.hpp"
#include "formats/office/rtf/strip_rtf.hpp"
#include "formats/office/word97/word97.hpp"
#include "formats/workbook/extraction/extraction.hpp"
#include "formats/workbook/extraction/numbers_values.hpp"
#include "detection/recognition/document_sniff.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/file_io/file.hpp"
#include "detection/sources/read_source.hpp"

namespace quorvel::comparison::document {

namespace {

constexpr std::string_view mismatch_note = "{} is {} although its name ends in .{}, so it was compared as one";
constexpr std::string_view compared_as_one = ", so it was compared as one";
constexpr std::string_view plain_text_note = "{} is plain text although its name ends in .{}, so its text was compared";
constexpr std::string_view empty_note = "{} is empty";
constexpr std::string_view encrypted_message =
    "{} is password-protected, so its contents could not be read; save a copy without a password to compare it";
constexpr std::string_view older_office_message = "{}. Of these older Office files only Excel workbooks can be read: {}";
constexpr std::string_view extracted_text_note = "Document comparison uses extracted text; layout and styling are not compared";
constexpr std::string_view not_rtf_note =
    "{} is named as an RTF document but does not start as one, so its text was compared as it is";

bool is_format(const DocumentFormatRow* row, DocumentFormat format) { return row && row->format == format; }

// Whether a file expected as this format is checked for being plain text when its content shows
// no format: an RTF file is text itself, and its reader says when it does not start as one.
bool checked_for_plain_text(const DocumentFormatRow* expected) { return expected && expected->reader != TextReader::Rtf; }

// Whether an unknown compound file is read as the expected format without a note.
bool quiet_as_compound_file(const DocumentFormatRow* expected) { return expected && expected->compound_file; }

errors::AppError io_error(errors::IoError error) { return errors::AppError::io(std::move(error)); }

std::expected<std::uint64_t, errors::AppError> size_of(const std::filesystem::path& path) {
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(io_error(std::move(file.error())));
  auto size = file->size();
  if (!size) return std::unexpected(io_error(std::move(size.error())));
  return *size;
}

std::expected<std::string, errors::AppError> read_whole(const std::filesystem::path& path) {
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(io_error(std::move(file.error())));
  auto bytes = file->read_rest();
  if (!bytes) return std::unexpected(io_error(std::move(bytes.error())));
  return std::move(*bytes);
}

errors::AppError too_large(const std::filesystem::path& path) {
  return errors::AppError::for_source(errors::AppError::file_too_large(std::nullopt, READ_CAP, false), path.native(),
                                      std::nullopt);
}

// Decoded text, or the bytes as UTF-8 with invalid sequences replaced when they are not text.
std::expected<std::string, errors::AppError> text_of(std::string_view bytes) {
  auto decoded = sources::decode_text_bytes(bytes);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (*decoded) return std::move((*decoded)->first);
  return encodings::lossy_utf8(bytes);
}

ExtractedDocument text_document(std::string text, std::vector<std::string> notes = {}) {
  ExtractedDocument document;
  document.text = std::move(text);
  document.format_label = "Text";
  document.notes = std::move(notes);
  return document;
}

// A compound file with a "WordDocument" stream.
bool holds_word_document(const std::filesystem::path& path) {
  auto file = sources::open_to_read(path);
  return file && word97::is_word_document(*file);
}

// ------------------------------------------------------------------ the readers, one per format

std::expected<ExtractedDocument, errors::AppError> office_text(const ExtractionRequest& request) {
  return extract_office_cancellable(request.path, request.format, request.cancelled);
}

// A workbook's sheet text, its last line feed dropped as every extracted text does.
std::expected<ExtractedDocument, errors::AppError> workbook_sheets(const ExtractionRequest& request) {
  workbook_text::OtherRoads roads;
  // A package without its workbook part has its worksheets read directly.
  roads.worksheet_parts = [](const std::filesystem::path& path, std::string_view extension,
                             const CancelCheck& cancelled) -> std::expected<std::string, errors::AppError> {
    auto read = extract_office_cancellable(path, extension, cancelled);
    if (!read) return std::unexpected(std::move(read.error()));
    return std::move(read->text);
  };
  roads.numbers = extract_numbers_values;
  auto read = workbook_text::extract_spreadsheet_cancellable(request.path, request.format, request.cancelled, roads);
  if (!read) return std::unexpected(std::move(read.error()));
  if (read->text.ends_with('\n')) read->text.pop_back();
  ExtractedDocument document;
  document.text = std::move(read->text);
  document.format_label = std::move(read->format);
  document.notes = std::move(read->notes);
  return document;
}

// The formats whose readers this build lacks answer as an unsupported comparison.
std::expected<ExtractedDocument, errors::AppError> not_built(const ExtractionRequest&) {
  return std::unexpected(errors::AppError::unsupported_mode("document"));
}

std::expected<ExtractedDocument, errors::AppError> pdf_text(const ExtractionRequest& request) {
  auto extracted = extract_pdf_cancellable(request.path, request.page_limit, request.password, request.cancelled);
  if (!extracted) return std::unexpected(std::move(extracted.error()));
  ExtractedDocument document;
  document.text = std::move(extracted->text);
  document.format_label = std::move(extracted->format);
  document.notes = std::move(extracted->notes);
  document.page_starts = std::move(extracted->page_offsets);
  document.pages_truncated = extracted->pages_left_out;
  return document;
}

std::expected<ExtractedDocument, errors::AppError> plain_text(const ExtractionRequest& request) {
  auto size = size_of(request.path);
  if (!size) return std::unexpected(std::move(size.error()));
  if (*size > READ_CAP) return std::unexpected(too_large(request.path));
  auto bytes = read_whole(request.path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto text = text_of(*bytes);
  if (!text) return std::unexpected(std::move(text.error()));
  return text_document(std::move(*text));
}

ExtractedDocument extracted_text(std::string text, std::string label) {
  ExtractedDocument document;
  document.text = std::move(text);
  document.format_label = std::move(label);
  document.notes.emplace_back(extracted_text_note);
  return document;
}

std::expected<ExtractedDocument, errors::AppError> word97_text(const ExtractionRequest& request) {
  auto file = sources::open_to_read(request.path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto extracted = word97::extract(*file);
  if (!extracted) return std::unexpected(std::move(extracted.error()));
  ExtractedDocument document = extracted_text(std::move(extracted->text), "DOC");
  for (std::string& note : word97::notes_for(*extracted, document_name(request.path)))
    document.notes.push_back(std::move(note));
  return document;
}

std::expected<ExtractedDocument, errors::AppError> rtf_text(const ExtractionRequest& request) {
  auto bytes = read_capped(request.path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (request.sniffed) return extracted_text(strip_rtf(*bytes), "RTF");
  auto text = text_of(*bytes);
  if (!text) return std::unexpected(std::move(text.error()));
  return text_document(std::move(*text), {fmt::format(fmt::runtime(not_rtf_note), document_name(request.path))});
}

// The reader of each kind the table of formats names.
Extractor reader_of(TextReader reader) {
  switch (reader) {
    case TextReader::OfficeText: return office_text;
    case TextReader::WorkbookSheets: return workbook_sheets;
    case TextReader::Pdf: return pdf_text;
    case TextReader::Word97: return word97_text;
    case TextReader::Rtf: return rtf_text;
  }
  return not_built;
}

}  // namespace

Extractor extractor_for(std::string_view folded_format) {
  const DocumentFormatRow* row = find_document_format(folded_format);
  return row ? reader_of(row->reader) : plain_text;
}

std::string path_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string extension = name.substr(dot + 1);
  if (!encodings::is_valid_utf8(extension)) return {};
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

std::expected<std::string, errors::AppError> read_capped(const std::filesystem::path& path) {
  auto size = size_of(path);
  if (!size) return std::unexpected(std::move(size.error()));
  if (*size > READ_CAP) return std::unexpected(too_large(path));
  return read_whole(path);
}

bool has_document_text(std::string_view label, std::string_view text) {
  const bool presentation = is_presentation_kind(label);
  const bool workbook = is_spreadsheet_kind(folded_label(label));
  while (true) {
    const auto end = text.find('\n');
    const std::string_view piece = encodings::trim_unicode_white_space(text.substr(0, end));
    const bool sheet_header = workbook && piece.starts_with("[sheet=") && piece.ends_with(']');
    if (!piece.empty() && !(presentation && piece == SLIDE_LINE) && !sheet_header) return true;
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + 1);
  }
}

std::expected<ExtractedDocument, errors::AppError> extract_limited(const std::filesystem::path& path,
                                                                  std::optional<std::size_t> page_limit,
                                                                  const std::optional<std::string>& password,
                                                                  const CancelCheck& cancelled) {
  if (cancelled && cancelled()) return std::unexpected(errors::cancelled_error());
  const std::string extension = path_extension(path);
  const std::string expected(document_format(extension));
  const DocumentFormatRow* expected_row = find_document_format(expected);
  const std::optional<std::string_view> sniffed = detection::sniff_document_format(path);
  const DocumentFormatRow* sniffed_row = sniffed ? find_document_format(*sniffed) : nullptr;
  std::string chosen = extension;
  std::optional<std::string> note;
  auto mismatch = [&](std::string_view format) {
    return fmt::format(fmt::runtime(mismatch_note), document_name(path), document_format_name(format), extension);
  };

  if (!sniffed) {
    if (checked_for_plain_text(expected_row)) {
      auto size = size_of(path);
      if (!size) return std::unexpected(std::move(size.error()));
      if (*size <= READ_CAP) {
        auto bytes = read_whole(path);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        if (!(is_format(expected_row, DocumentFormat::Pdf) && has_pdf_structure(*bytes))) {
          auto decoded = sources::decode_text_bytes(*bytes);
          if (!decoded) return std::unexpected(std::move(decoded.error()));
          if (*decoded) {
            const std::string name = document_name(path);
            std::string sentence = bytes->empty() ? fmt::format(fmt::runtime(empty_note), name)
                                                  : fmt::format(fmt::runtime(plain_text_note), name, extension);
            return text_document(std::move((*decoded)->first), {std::move(sentence)});
          }
        }
      }
    }
  } else if (*sniffed == "ole" && is_format(expected_row, DocumentFormat::Docx) && holds_word_document(path)) {
    note = mismatch(format_name(DocumentFormat::Doc));
    chosen = format_name(DocumentFormat::Doc);
  } else if (*sniffed == "encrypted") {
    return std::unexpected(errors::AppError::native(fmt::format(fmt::runtime(encrypted_message), document_name(path))));
  } else if (*sniffed != expected) {
    // No note either for a macro-enabled workbook or add-in that shows as a plain workbook: its
    // content is alike.
    const bool quiet = (*sniffed == "ole" && quiet_as_compound_file(expected_row)) ||
                       (is_format(sniffed_row, DocumentFormat::Xlsx) &&
                        (is_format(expected_row, DocumentFormat::Xlsm) || is_format(expected_row, DocumentFormat::Xlam)));
    if (!quiet) {
      note = mismatch(*sniffed);
      chosen = *sniffed == "ole" ? format_name(DocumentFormat::Xls) : *sniffed;
    }
  }

  const ExtractionRequest request{.path = path,
                                  .format = chosen,
                                  .sniffed = sniffed.has_value(),
                                  .page_limit = page_limit,
                                  .password = password,
                                  .cancelled = cancelled};
  const Extractor extract = extractor_for(document_format(chosen));
  // A reader still to come answers alone, without a note on why it was chosen.
  if (extract == not_built) return not_built(request);
  auto document = extract(request);
  if (!document) {
    if (sniffed == "ole" && note) {
      std::string plain = *note;
      for (auto at = plain.find(compared_as_one); at != std::string::npos; at = plain.find(compared_as_one))
        plain.erase(at, compared_as_one.size());
      return std::unexpected(
          errors::AppError::native(fmt::format(fmt::runtime(older_office_message), plain, document.error().message())));
    }
    return document;
  }
  if (note) document->notes.insert(document->notes.begin(), std::move(*note));
  return document;
}

}  // namespace quorvel::comparison::document
