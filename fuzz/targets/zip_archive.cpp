// The ZIP reader: an archive opened from the input; every entry is read through its member stream
// with a fixed password, within a limit: what reads stays within its recorded size, a read that
// ends does so at that size, names pass the name checks or fail with a worded error.

#include <array>
#include <cstdint>

#include "formats/archive/limited_copy.hpp"
#include "formats/archive/member_names.hpp"
#include "formats/archive/zip_members.hpp"
#include "formats/archive/zip/archive.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  using namespace quorvel::comparison;
  const fuzz::InputFile file(fuzz::as_text(data, size));
  auto archive = zip::Archive::open(file.path());
  if (!archive) {
    FUZZ_CHECK(!archive.error().text.empty());
    return 0;
  }
  constexpr std::uint64_t read_limit = 1 << 16;
  auto encoding = archive::zip_name_encoding(*archive);
  if (!encoding) FUZZ_CHECK(!encoding.error().message().empty());
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    const auto& entry = archive->entries()[i];
    FUZZ_CHECK(archive->find(entry.name).has_value());
    if (auto name = archive::zip_entry_name(entry.name, encoding.value_or(std::nullopt))) {
      if (auto normalised = archive::validated_name_split(*name, entry.host_system() != zip::host_unix))
        FUZZ_CHECK(normalised->size() <= name->size());
    }
    if (archive->check_readable(i)) {
      if (auto content = archive->read(i, read_limit)) {
        FUZZ_CHECK(content->size() <= read_limit);
        if (content->size() < read_limit) FUZZ_CHECK(content->size() == entry.uncompressed_size);
      }
    }
    auto member = archive->open_member(i, "password");
    if (!member) continue;
    std::array<char, 4096> buffer{};
    std::uint64_t total = 0;
    while (total < read_limit) {
      auto n = (*member)->read(buffer);
      if (!n || *n == 0) {
        if (n) FUZZ_CHECK(total == entry.uncompressed_size);
        break;
      }
      total += *n;
      FUZZ_CHECK(total <= entry.uncompressed_size);
    }
  }
  archive::ABSOLUTE_NAMES.clear();
  return 0;
}
