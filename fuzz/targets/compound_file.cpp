// The compound (OLE) file reader: a file opened from the input, its header, sector allocation
// table, directory chain and the root storage's entries, each of which is found again by name.

#include <cstdint>

#include "comparison/compound_file/compound_file.hpp"
#include "driver/fuzz_check.hpp"
#include "encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const fuzz::InputFile file(fuzz::as_text(data, size));
  auto compound = comparison::compound_file::CompoundFile::open(file.path());
  if (!compound) {
    FUZZ_CHECK(!compound.error().empty());
    return 0;
  }
  for (const auto& entry : compound->root_entries()) {
    FUZZ_CHECK(encodings::is_valid_utf8(entry.name));
    FUZZ_CHECK(compound->root_entry(entry.name).has_value());
  }
  (void)compound->root_entry("WordDocument");
  (void)compound->root_entry("EncryptionInfo");
  return 0;
}
