// The compound (OLE) file readers: the sniffer's root directory (a file opened from the input,
// its header, allocation table, directory chain and root entries, each found again by name) and
// the stream reader (FAT, DIFAT, mini FAT and mini stream over the bytes in memory, every stream
// read whole, chains bounded by the size of the input).

#include <cstdint>

#include "formats/archive/compound_file/compound_file.hpp"
#include "formats/archive/compound_file/streams.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view input = fuzz::as_text(data, size);
  const fuzz::InputFile file(input);
  auto compound = comparison::compound_file::CompoundFile::open(file.path());
  if (!compound) {
    FUZZ_CHECK(!compound.error().empty());
  } else {
    for (const auto& entry : compound->root_entries()) {
      FUZZ_CHECK(encodings::is_valid_utf8(entry.name));
      FUZZ_CHECK(compound->root_entry(entry.name).has_value());
    }
    (void)compound->root_entry("WordDocument");
    (void)compound->root_entry("EncryptionInfo");
  }

  auto streams = comparison::compound_file::StreamFile::from_bytes(std::string(input));
  if (!streams) {
    FUZZ_CHECK(!streams.error().empty());
    return 0;
  }
  // A sound chain never holds more than the file; a stream never more than its size.
  for (const auto& entry : streams->streams()) {
    FUZZ_CHECK(encodings::is_valid_utf8(entry.name));
    FUZZ_CHECK(streams->find(entry.name) != nullptr);
    auto bytes = streams->stream(entry);
    if (bytes) FUZZ_CHECK(bytes->size() <= entry.size && bytes->size() <= size);
    FUZZ_CHECK(streams->chain(entry.start_sector).size() <= size + streams->sector_size());
  }
  return 0;
}
