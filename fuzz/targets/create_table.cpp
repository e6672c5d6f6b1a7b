// The start of a CREATE TABLE statement: where one is found, the word TABLE ends there.

#include <cstdint>

#include "formats/api/create_table.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view text = fuzz::as_text(data, size);
  const auto at = comparison::api::create_table_at(text);
  if (!at) return 0;
  if (text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(encodings::utf8_byte_order_mark.size());
  FUZZ_CHECK(*at >= 5 && *at <= text.size());
  FUZZ_CHECK(encodings::ascii_lower(text.substr(*at - 5, 5)) == "table");
  return 0;
}
