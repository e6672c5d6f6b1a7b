/*
 * Opens a workbook with the reader for a given kind, or works out the kind from the file extension
 * and, failing that, by trying the readers in turn. It also supplies the display text of cell
 * error values.
 */
#include "formats/workbook/internal/readers.hpp"
#include "formats/workbook/workbook.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::workbook {

std::expected<std::unique_ptr<Workbook>, Failure> open_workbook(const std::filesystem::path& path, Kind kind) {
  switch (kind) {
    case Kind::Xlsx: return internal::open_xlsx(path);
    case Kind::Ods: return internal::open_ods(path);
    case Kind::Xlsb: return internal::open_xlsb(path);
    case Kind::Xls: return internal::open_xls(path);
  }
  return std::unexpected(Failure{"Cannot detect file format"});
}

std::expected<std::unique_ptr<Workbook>, Failure> open_workbook_auto(const std::filesystem::path& path) {
  const std::string extension = encodings::ascii_lower(path.extension().string());
  // A known extension settles the choice: if that reader fails, its error is returned and no other
  // is tried. Lowercasing lets ".XLSX" match too.
  if (extension == ".xls" || extension == ".xla") return open_workbook(path, Kind::Xls);
  if (extension == ".xlsx" || extension == ".xlsm" || extension == ".xlam") return open_workbook(path, Kind::Xlsx);
  if (extension == ".xlsb") return open_workbook(path, Kind::Xlsb);
  if (extension == ".ods") return open_workbook(path, Kind::Ods);
  // The first reader that succeeds wins, so the order matters. Errors of the failed attempts are
  // dropped in favour of the general message below.
  for (Kind kind : {Kind::Xls, Kind::Xlsx, Kind::Xlsb, Kind::Ods}) {
    if (auto workbook = open_workbook(path, kind)) return workbook;
  }
  return std::unexpected(Failure{"Cannot detect file format"});
}

std::string_view error_value_text(ErrorValue error) noexcept {
  switch (error) {
    case ErrorValue::Div0: return "#DIV/0!";
    case ErrorValue::NA: return "#N/A";
    case ErrorValue::Name: return "#NAME?";
    case ErrorValue::Null: return "#NULL!";
    case ErrorValue::Num: return "#NUM!";
    case ErrorValue::Ref: return "#REF!";
    case ErrorValue::Value: return "#VALUE!";
    case ErrorValue::GettingData: return "#DATA!";
  }
  return "#VALUE!";
}

}  // namespace quorvel::comparison::workbook
