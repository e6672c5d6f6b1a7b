#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The document formats, one row each: the one place that names them, their extensions and what
// they are. Detection, the readers and the document comparison all read it; the readers
// themselves sit above it, so a row names its reader by kind.
namespace quorvel::comparison::document {

enum class DocumentFormat : std::uint8_t { Docx, Odt, Pptx, Odp, Xlsx, Xlsm, Xlam, Xlsb, Xls, Ods, Numbers, Pdf, Doc, Rtf };

// How the prose comparison lays a format's text out.
enum class ProseLayout : std::uint8_t {
  WordProcessing,
  Presentation,
  Spreadsheet,
  Pages,  // fixed pages (PDF)
  Other,  // no layout of its own
};

// The ZIP package a format's files are, if any.
enum class Package : std::uint8_t {
  None,
  OfficeOpenXml,  // parts named in [Content_Types].xml
  OpenDocument,   // a mimetype entry first
  IWork,          // Apple's object archives under Index/
};

// The reader that extracts a format's text; the document comparison holds one for each kind.
enum class TextReader : std::uint8_t { OfficeText, WorkbookSheets, Pdf, Word97, Rtf };

struct DocumentFormatRow {
  DocumentFormat format;
  std::string_view name;        // the canonical lower-case extension
  std::string_view extensions;  // the lower-case extensions that fold into it, the name first, blank-separated
  std::string_view label;       // the format in a sentence
  ProseLayout layout;
  Package package;
  // Also met as an OLE compound file: the older binary format, or a password-protected package.
  bool compound_file;
  TextReader reader;
};

// Every row, in the order of DocumentFormat.
std::span<const DocumentFormatRow> document_format_rows() noexcept;

const DocumentFormatRow& document_format_row(DocumentFormat format) noexcept;

// The row of a canonical name ("docx"), matched byte for byte; none for any other text.
const DocumentFormatRow* find_document_format(std::string_view name) noexcept;

// The row a lower-case extension folds into ("dotm" is a docx); none for any other extension.
const DocumentFormatRow* document_format_of_extension(std::string_view extension) noexcept;

inline std::string_view format_name(DocumentFormat format) noexcept { return document_format_row(format).name; }

}  // namespace quorvel::comparison::document
