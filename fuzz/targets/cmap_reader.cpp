// Any bytes as a CMap: parsed, read as a byte mapping and normalized as a Unicode destination.
// Every CID range stays within its limits and every normalized destination is well-formed.

#include <cstdint>

#include "driver/fuzz_check.hpp"
#include "formats/pdf/runeweave/cmap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view bytes = fuzz::as_text(data, size);
  (void)runeweave::parse(bytes);
  if (auto mapping = runeweave::read_byte_mapping(bytes)) {
    for (const auto& range : mapping->codespace) FUZZ_CHECK(range.width >= 1 && range.width <= 4);
    for (const auto& range : mapping->cid_ranges) {
      FUZZ_CHECK(range.first_code <= range.last_code);
      FUZZ_CHECK(range.last_code - range.first_code <= runeweave::max_range_span);
      FUZZ_CHECK(range.first_cid <= UINT32_MAX - (range.last_code - range.first_code));
    }
  }
  if (auto normalized = runeweave::normalize_unicode_literal(bytes)) {
    FUZZ_CHECK(runeweave::is_well_formed_utf16be(*normalized));
  }
  return 0;
}
