// Notebooks. Detection of piped copies: the input is read as a whole text and, cut at a few
// places, as the beginning of a longer one; the beginning is passed over by quotes and brackets
// alone, so deep nesting, unclosed strings and stray brackets must all end in an answer. Reading
// and rendering: cells start where the rendering says, and a notebook against itself has no
// differences.

#include <cstdint>
#include <string>

#include "engines/notebook/comparison.hpp"
#include "formats/notebook/notebook.hpp"
#include "detection/recognition/notebook.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view text = fuzz::as_text(data, size);
  const bool whole = detection::is_notebook(text, true);
  // White space may follow a notebook.
  if (whole) FUZZ_CHECK(detection::is_notebook(std::string(text) + "\n ", true));
  for (const std::size_t cut : {size, size / 2, size - size / 4, size == 0 ? 0 : size - 1})
    (void)detection::is_notebook(text.substr(0, cut), false);

  for (const bool all : {false, true}) {
    auto notebook = comparison::notebook::read(text, "Left", all, all);
    if (!notebook) {
      FUZZ_CHECK(notebook.error().text().starts_with("Left notebook: "));
      continue;
    }
    std::size_t line = notebook->first_cell_line;
    for (const auto& cell : notebook->cells) {
      FUZZ_CHECK(cell.first_line == line);
      FUZZ_CHECK(cell.key.find('\n') == std::string::npos);
      line += cell.lines.size() + 1;
    }
    FUZZ_CHECK(encodings::is_valid_utf8(notebook->rendering));
    auto itself = comparison::notebook::compare(text, text, all, all);
    FUZZ_CHECK(itself.has_value() && itself->comparison.differences.empty() &&
               domain::counted_total(itself->comparison.summary) == 0);
  }
  return 0;
}
