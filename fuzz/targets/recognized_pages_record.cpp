// Recognized-text records: a record reads strictly or not at all, and what reads writes back to a
// text that reads as the same record.

#include <cstdint>
#include <string_view>

#include "formats/ocr/stored_pages.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::ocr;
  const std::string_view input = quorvel::fuzz::as_text(data, size);
  const auto record = read_record(input);
  if (!record) return 0;
  const std::string written = record_text(*record);
  FUZZ_CHECK(read_record(written) == record);
  FUZZ_CHECK(record_text(*read_record(written)) == written);
  return 0;
}
