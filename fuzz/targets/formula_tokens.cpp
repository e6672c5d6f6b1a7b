// Formula tokens of the binary workbook formats, shared formulas and number formats on raw
// bytes: the decompiler reads any bytes without failing past them, and what it gives is text.

#include <cstdint>
#include <string>

#include "formats/workbook/formula_tokens.hpp"
#include "formats/workbook/number_formats.hpp"
#include "formats/workbook/shared_formula.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::workbook;
  const std::string_view bytes = quorvel::fuzz::as_text(data, size);
  for (TokenFormat format : {TokenFormat::Biff8, TokenFormat::Biff12}) {
    FormulaContext context;
    context.format = format;
    context.row = size > 0 ? data[0] : 0;
    context.column = size > 1 ? data[1] : 0;
    context.sheet = [](std::uint32_t ixti) -> std::optional<std::string> {
      if (ixti < 3) return "Sheet " + std::to_string(ixti);
      return std::nullopt;
    };
    if (const auto text = decompile_formula(bytes, context)) FUZZ_CHECK(text->size() <= 64 + 64 * size);
    (void)anchor_reference(bytes, format);
  }
  const std::string moved = offset_formula(bytes, size % 7 - 3, size % 5 - 2);
  FUZZ_CHECK(moved.size() <= 8 * bytes.size() + 8);
  (void)format_code_kind(bytes);
  return 0;
}
