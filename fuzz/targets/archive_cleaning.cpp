// Member cleaning on path sets: each input line is a member path (a trailing "/" marks a folder),
// the two sides split at the first empty line. Implied folders are present afterwards, unwrapping
// keeps every member under a new path, and the Mac metadata rule finds nothing more the second
// time.

#include <cstdint>
#include <string>
#include <vector>

#include "engines/archive/scan/cleaning.hpp"
#include "driver/fuzz_check.hpp"

namespace {

using quorvel::comparison::archive::EntryTable;

EntryTable cleaning_table(std::string_view text) {
  EntryTable table;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    const bool folder = line.ends_with('/');
    while (line.ends_with('/')) line.pop_back();
    if (line.empty()) continue;
    table.insert_or_assign(line, folder ? quorvel::comparison::archive::directory_entry()
                                        : quorvel::comparison::archive::file_entry("d", 1));
  }
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::comparison::archive;
  const std::string_view input = quorvel::fuzz::as_text(data, size);
  const std::size_t split = input.find("\n\n");
  EntryTable left = cleaning_table(input.substr(0, split));
  EntryTable right = cleaning_table(split == std::string_view::npos ? std::string_view() : input.substr(split + 2));

  add_implied_folders(left, right);
  add_implied_folders(right, left);
  for (const EntryTable* side : {&left, &right}) {
    const EntryTable& other = side == &left ? right : left;
    for (const auto& [path, entry] : other) {
      const auto below = side->lower_bound(path + "/");
      if (below != side->end() && below->first.starts_with(path + "/")) FUZZ_CHECK(side->contains(path));
    }
  }

  std::vector<std::pair<std::string, bool>> pairs;
  for (const auto& [path, entry] : left) pairs.emplace_back(path, entry.kind == "directory");
  const auto left_out = mac_metadata(pairs);
  std::vector<std::pair<std::string, bool>> kept;
  for (const auto& pair : pairs)
    if (!left_out.contains(pair.first)) kept.push_back(pair);
  FUZZ_CHECK(mac_metadata(kept).empty());

  leave_out_mac_metadata(left);
  if (const auto folder = single_folder(left, right)) {
    const std::size_t before = left.size() - (left.contains(*folder) ? 1 : 0);
    const UnwrappedPaths paths = unwrap_folder(left, *folder);
    FUZZ_CHECK(left.size() == before);
    FUZZ_CHECK(paths.size() == before);
    for (const auto& [now, was] : paths) FUZZ_CHECK(was == *folder + "/" + now);
  }
  return 0;
}
