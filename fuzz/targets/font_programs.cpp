// Embedded font programs: the Type 1 encoding reader and the CFF reader give a value or an error
// on any bytes, and every code they give fits its table.

#include <cstdint>

#include "driver/fuzz_check.hpp"
#include "formats/pdf/pagelift/internal/font_programs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view bytes = fuzz::as_text(data, size);
  if (auto encoding = pagelift::font_programs::type1_encoding(bytes)) {
    for (const auto& [code, name] : *encoding) FUZZ_CHECK(!name.empty());
  }
  if (auto cff = pagelift::font_programs::read_cff(bytes)) {
    for (const auto& [code, sid] : cff->code_to_sid) FUZZ_CHECK(code < 256 && sid < 65536);
  }
  return 0;
}
