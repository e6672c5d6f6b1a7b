// The sheet text's functions on any bytes: unescaping gives back what escaping wrote, a written
// value line parses to the same value, column letters read back, and nothing fails.

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "formats/workbook/sheet_text/cell_text.hpp"
#include "formats/workbook/sheet_text/formula_text.hpp"
#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "driver/fuzz_check.hpp"

namespace {

using namespace quorvel::comparison::document::sheet_text;

std::uint64_t leading_number(std::string_view text) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < text.size() && i < 8; ++i) n = n << 8 | static_cast<unsigned char>(text[i]);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quorvel::fuzz::as_text(data, size);
  std::string escaped;
  append_escaped_spreadsheet_text(escaped, text);
  FUZZ_CHECK(escaped.find('\n') == std::string::npos && escaped.find('\r') == std::string::npos);
  FUZZ_CHECK(unescape_spreadsheet_text(escaped) == text);

  std::string line;
  const std::uint64_t n = leading_number(text);
  push_cell_reference(line, n, n % 1'048'576);
  const auto reference = parse_cell_reference(line);
  FUZZ_CHECK(!reference || (reference->column == n && reference->row == n % 1'048'576 + 1));
  line += '=';
  line += escaped;
  const auto parsed = parse_spreadsheet_line(line);
  if (reference) {
    FUZZ_CHECK(parsed && std::holds_alternative<ValueLine>(*parsed));
    FUZZ_CHECK(std::get<ValueLine>(*parsed).value == text);
  }

  const std::string marked = text_cell_text(text);
  FUZZ_CHECK(marked == text || marked == "'" + std::string(text));
  // A line's key is the whole line's reading without its texts, whichever walk read it, and a
  // reference read in one walk is the general reading of the same bytes.
  const auto whole = parse_spreadsheet_line(text);
  const auto key = parse_spreadsheet_line_key(text);
  FUZZ_CHECK(whole.has_value() == key.has_value());
  if (whole && key) {
    const auto [row, column] = std::visit(
        [](const auto& l) -> std::pair<std::uint64_t, std::uint64_t> {
          if constexpr (std::is_same_v<std::decay_t<decltype(l)>, SheetLine>) {
            return {0, 0};
          } else {
            return {l.row, l.column};
          }
        },
        *whole);
    FUZZ_CHECK(key->row == row && key->column == column);
    FUZZ_CHECK((key->kind == LineKey::Kind::Sheet) == std::holds_alternative<SheetLine>(*whole));
  }
  if (const auto lead = leading_written_reference(text)) {
    const auto general = parse_cell_reference(text.substr(0, lead->length));
    FUZZ_CHECK(general && *general == lead->reference);
  }
  (void)without_text_marks(text);
  (void)formula_text(text);
  (void)iso_duration_text(text);
  (void)is_number_like(text);
  double number = 0;
  if (size >= sizeof number) {
    std::memcpy(&number, data, sizeof number);
    (void)number_text(number);
    (void)clock_text(number);
    (void)date_serial_text(number, size % 2 == 0, size % 3 == 0);
  }
  return 0;
}
