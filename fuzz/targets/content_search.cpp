// The content search of a folder listing over file bytes: the search text is the first part
// (up to a NUL byte), the bytes the rest; the next byte chooses the chunk size. Reading in
// chunks finds exactly what reading the whole buffer at once finds.

#include <re2/re2.h>

#include <cstdint>

#include "engines/folder/content/content_search.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace content = quorvel::comparison::folder_content;
  std::string_view input = quorvel::fuzz::as_text(data, size);
  const std::size_t chunk = 2 + quorvel::fuzz::take_byte(input) % 64;
  const std::size_t cut = input.find('\0');
  if (cut == std::string_view::npos) return 0;
  const std::string_view containing = input.substr(0, cut);
  const std::string_view bytes = input.substr(cut + 1);
  const auto pattern = content::content_pattern(containing);
  if (!pattern) return 0;
  const std::size_t carry = content::carry_length(containing);
  const bool whole = content::bytes_contain(bytes, *pattern, carry, bytes.size() + 2);
  FUZZ_CHECK(content::bytes_contain(bytes, *pattern, carry, chunk) == whole);
  return 0;
}
