// Numbers documents: the input is the file's bytes, read through the sheet layout and the tables
// into sheet text. Either a sentence, or tables within the reader's limits: no cell text longer
// than its limit, no more cells than its limit, and sheet text that ends each line.

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/workbook/extraction/numbers_values.hpp"
#include "formats/workbook/iwa/tables.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::document;
  const std::string_view input = quorvel::fuzz::as_text(data, size);
  NumbersLimits limits;
  limits.cell_text_bytes = 4'096;
  limits.table_cells = 20'000;
  limits.content_bytes = 16u << 20;
  std::optional<NumbersLayout> layout;
  const NumbersAnswer answer = extract_numbers_tables(input, &layout, limits);
  if (answer.failure) {
    FUZZ_CHECK(!answer.failure->empty());
    return 0;
  }
  FUZZ_CHECK(answer.documents.size() == 1);
  const NumbersDocumentAnswer& document = answer.documents.front();
  std::uint64_t cells = 0;
  for (std::size_t t = 0; t < document.table_count; ++t) {
    std::uint64_t last_row = 0;
    bool first = true;
    auto rows = document.rows(t, [&](std::uint64_t row, std::span<const std::string> texts) {
      FUZZ_CHECK(first || row >= last_row);
      first = false;
      last_row = row;
      for (const std::string& text : texts) {
        FUZZ_CHECK(text.size() <= limits.cell_text_bytes);
        cells += text.empty() ? 0 : 1;
      }
      return true;
    });
    if (!rows) FUZZ_CHECK(!rows.error().empty());
  }
  FUZZ_CHECK(cells <= limits.table_cells);
  if (layout)
    for (const NumbersSheet& sheet : *layout) FUZZ_CHECK(sheet.tables >= 1);
  if (const auto text = numbers_answer_text(answer, layout)) FUZZ_CHECK(text->empty() || text->back() == '\n');
  return 0;
}
