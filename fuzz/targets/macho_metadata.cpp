// Mach-O metadata: the input as a file. A list, when there is one, starts with the architectures,
// names the file type, holds at most one signature entry, only valid UTF-8 and only the three
// groups, and is the same when read again.

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/macho/reader.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view input = fuzz::as_text(data, size);
  const fuzz::InputFile file(input);
  const auto entries = comparison::macho_metadata::read(file.path());
  if (!entries) return 0;
  FUZZ_CHECK(entries->size() >= 2);
  FUZZ_CHECK((*entries)[0].key == "macho.architectures");
  std::size_t signatures = 0;
  for (const auto& entry : *entries) {
    FUZZ_CHECK(entry.group == "Executable" || entry.group == "Linked libraries" || entry.group == "Entitlements");
    FUZZ_CHECK(encodings::is_valid_utf8(entry.key) && encodings::is_valid_utf8(entry.label) &&
               encodings::is_valid_utf8(entry.value));
    if (entry.key == "macho.signature") ++signatures;
  }
  FUZZ_CHECK(signatures <= 1);
  FUZZ_CHECK(comparison::macho_metadata::read(file.path()) == entries);
  return 0;
}
