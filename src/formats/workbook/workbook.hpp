#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <string>
#include <variant>
#include <vector>

// Workbooks of the four kinds read into sheets and typed cell values, cell by cell: xlsx (and
// its macro, add-in and template variants), xlsb, xls and ods. Failures are descriptions whose
// marker texts ("Xml error", "File not found '...'", "Relationship not found", "Worksheet '...'
// not found", "Cannot detect file format") the callers word for users.
namespace quorvel::comparison::workbook {

enum class Kind : std::uint8_t { Xls, Xlsx, Xlsb, Ods };

enum class ErrorValue : std::uint8_t { Div0, NA, Name, Null, Num, Ref, Value, GettingData };

// A number whose format shows it as a date, a time or a duration.
struct DateSerial {
  double serial = 0;
  bool duration = false;
  bool system_1904 = false;
};
struct IsoDateTime {
  std::string text;
};
struct IsoDuration {
  std::string text;
};

// A text the workbook keeps for many cells (a shared string), lent for as long as the workbook
// lives: a cell showing it is not given a copy on the reading thread.
struct SharedText {
  const std::string* text = nullptr;
};

using Value = std::variant<std::monostate, std::int64_t, double, std::string, bool, DateSerial, IsoDateTime,
                           IsoDuration, ErrorValue, SharedText>;

enum class Visibility : std::uint8_t { Visible, Hidden, VeryHidden };
enum class SheetKind : std::uint8_t { Worksheet, DialogSheet, MacroSheet, ChartSheet };

struct Sheet {
  std::string name;
  Visibility visibility = Visibility::Visible;
  SheetKind kind = SheetKind::Worksheet;
};

// Row and column from 0. A formula as the file stores it, without a leading "=" (ods: "of:=...").
struct Cell {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  Value value;
  std::optional<std::string> formula;
};

// The description's end for a file whose structure is damaged, as callers word it to users.
inline constexpr std::string_view DAMAGED_FILE = "the file is cut short or damaged";

struct Failure {
  std::string description;
  bool not_a_worksheet = false;  // xlsx: a chart, dialog or macro sheet has no cells to read
  bool stopped = false;          // the sink asked to stop
  bool entry_unreadable = false;  // a package entry could not be read, or unpacks past its declared size
};

// Takes each cell; false stops the reading (the reader then fails with `stopped`).
using CellSink = std::function<bool(Cell&&)>;

enum class Pass : std::uint8_t { Values, Formulas, Both };

class Workbook {
 public:
  virtual ~Workbook() = default;
  virtual Kind kind() const noexcept = 0;
  virtual const std::vector<Sheet>& sheets() const noexcept = 0;
  // The sheet's stored cells in the file's order. xlsb reads values and formulas in two passes;
  // the other kinds read both at once whatever is asked. A `SharedText` value lasts as long as
  // the workbook.
  virtual std::expected<void, Failure> read_cells(std::size_t sheet, Pass pass, const CellSink& sink) = 0;
  // The unpacked size of the part a sheet's cells are stored in, where the kind keeps them in a
  // part of their own (xlsx); 0 where it does not. A hint for sizing what the cells become.
  virtual std::uint64_t stored_size(std::size_t) const { return 0; }
};

// Opens a workbook of the given kind; the failure description carries the kind in front
// ("Xlsx error: ..."), or "I/O error: " when the file itself cannot be read.
std::expected<std::unique_ptr<Workbook>, Failure> open_workbook(const std::filesystem::path& path, Kind kind);
// The kind from the path's own extension, else each kind in turn.
std::expected<std::unique_ptr<Workbook>, Failure> open_workbook_auto(const std::filesystem::path& path);

std::string_view error_value_text(ErrorValue error) noexcept;

}  // namespace quorvel::comparison::workbook

namespace quorvel::comparison::workbook {

// The worksheets of an xlsx package as (sheet name, worksheet part path), in workbook order;
// empty when the workbook part or its relationships cannot be read.
std::vector<std::pair<std::string, std::string>> xlsx_sheet_parts(const std::filesystem::path& path);

// A package part's relationships: (id, type, target resolved inside the package, empty when it
// would leave it); an external target comes as written, with the type "external".
std::vector<std::tuple<std::string, std::string, std::string>> part_relationships(const std::filesystem::path& path,
                                                                                  std::string_view part);

}  // namespace quorvel::comparison::workbook
