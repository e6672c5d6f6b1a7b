// Entry differences of a table against itself: the input is scanned as a TAR archive (or, from
// its first byte on, as the kind that byte picks) and compared with its own table. Every record is
// identical, nothing counts, and the counts add up.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "engines/archive/entries.hpp"
#include "engines/archive/scan/scan.hpp"
#include "driver/fuzz_check.hpp"
#include "driver/scratch_folder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  using namespace quorvel::comparison::archive;
  std::string_view input = fuzz::as_text(data, size);
  constexpr std::array names = {"x.tar", "x.zip", "x.tar.gz", "x.gz"};
  const std::uint8_t kind = fuzz::take_byte(input);
  const std::filesystem::path path = quorvel::fuzz::scratch_folder() / names[kind % names.size()];
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  const CancelCheck never = [] { return false; };
  auto scanned = scan(path, std::nullopt, never);
  std::filesystem::remove(path);
  if (!scanned) return 0;
  ScanResult copy = *scanned;
  auto result = compare_entries(std::move(*scanned), std::move(copy), std::nullopt, std::nullopt, never);
  FUZZ_CHECK(result.has_value());
  for (const auto& record : result->differences)
    FUZZ_CHECK(record.difference_type == domain::FolderDifferenceType::Identical);
  const auto& s = result->summary;
  FUZZ_CHECK(s.added == 0 && s.removed == 0 && s.changed == 0 && s.moved == 0);
  FUZZ_CHECK(s.unverified_warnings == 0);
  FUZZ_CHECK(s.total == s.added + s.removed + s.changed + s.moved + std::min(s.warnings, s.unverified_warnings));
  FUZZ_CHECK(result->identical == result->differences.size());
  FUZZ_CHECK(result->matched == result->differences.size());
  return 0;
}
