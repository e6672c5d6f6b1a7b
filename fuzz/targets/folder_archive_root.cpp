// An archive given as a side of a folder comparison: the input is written as a file of the kind
// its first byte picks, the second byte picks the filter options, and the archive is listed as a
// root. The answer is entries that are all members of the archive, keyed as the folder scan keys
// them and with every folder above them present, or a worded error; Mac metadata left out once
// is all there is, and unwrapping a single top folder keeps every other entry.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "engines/folder/archives.hpp"
#include "engines/folder/scan_both.hpp"
#include "driver/fuzz_check.hpp"
#include "driver/scratch_folder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::folder;
  std::string_view input = quorvel::fuzz::as_text(data, size);
  constexpr std::array names = {"x.zip", "x.tar", "x.tar.gz", "x.tar.bz2", "x.tar.xz", "x.tar.zst", "x.gz", "x.7z"};
  const std::uint8_t kind = quorvel::fuzz::take_byte(input);
  const std::uint8_t settings = quorvel::fuzz::take_byte(input);
  const std::filesystem::path path = quorvel::fuzz::scratch_folder() / names[kind % names.size()];
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  FolderCompareOptions options;
  options.include_hidden = (settings & 1) != 0;
  options.respect_gitignore = (settings & 2) != 0;
  options.case_sensitive = (settings & 4) != 0;
  options.recursive = (settings & 8) == 0;
  static const auto ignore = build_globs({"*.tmp"}, true);
  static const auto include = build_globs({"*.txt"}, true);
  static const auto none = build_globs({}, true);
  const archives::EntryFilter filter{options, *ignore, (settings & 16) != 0 ? *include : *none};
  auto side = archives::scan_archive_root(path, std::nullopt, filter, "Left", [] { return false; }, entry_limit);
  if (!side) {
    FUZZ_CHECK(!side.error().message().empty());
    std::filesystem::remove(path);
    return 0;
  }
  for (const auto& [key, entry] : side->entries) {
    FUZZ_CHECK(entry.archive_member);
    FUZZ_CHECK(key == entry_key(entry.relative_path, options.case_sensitive));
    if (options.recursive)
      for (const std::string& ancestor : ancestor_paths(key)) FUZZ_CHECK(side->entries.contains(ancestor));
  }
  FUZZ_CHECK(side->warnings.size() <= warning_cap + 1);
  EntryMap cleaned = side->entries;
  archives::leave_out_mac_metadata(cleaned);
  const std::size_t after_once = cleaned.size();
  archives::leave_out_mac_metadata(cleaned);
  FUZZ_CHECK(cleaned.size() == after_once);
  EntryMap other;
  other.emplace("other", Entry{});
  if (const auto folder = archives::single_folder(cleaned, other)) {
    const std::size_t before = cleaned.size();
    archives::unwrap_folder(cleaned, *folder);
    FUZZ_CHECK(cleaned.size() == before - 1);
    for (const auto& [key, entry] : cleaned) FUZZ_CHECK(entry.unwrapped_path.has_value());
  }
  std::filesystem::remove(path);
  return 0;
}
