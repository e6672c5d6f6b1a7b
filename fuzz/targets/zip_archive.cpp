// The ZIP reader: an archive opened from the input; every entry that can be read is read, with
// a small limit, and what reads stays within its recorded size.

#include <cstdint>

#include "comparison/zip/archive.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const fuzz::InputFile file(fuzz::as_text(data, size));
  auto archive = comparison::zip::Archive::open(file.path());
  if (!archive) {
    FUZZ_CHECK(!archive.error().text.empty());
    return 0;
  }
  constexpr std::uint64_t read_limit = 1 << 16;
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    const auto& entry = archive->entries()[i];
    FUZZ_CHECK(archive->find(entry.name).has_value());
    if (!archive->check_readable(i)) continue;
    if (auto content = archive->read(i, read_limit)) {
      FUZZ_CHECK(content->size() <= read_limit);
      if (content->size() < read_limit) FUZZ_CHECK(content->size() == entry.uncompressed_size);
    }
  }
  return 0;
}
