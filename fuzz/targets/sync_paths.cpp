// Relative paths of a synchronization from any text, a line each: an accepted path holds no "..",
// no leading "/" and no reserved part, and an accepted staging path ends in a staging name; pairs
// of lines as items normalize into a list ordered by the destination's depth, the destination and
// the source, whose paths are all accepted, and which normalizing again leaves as it is.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/fuzz_check.hpp"
#include "engines/folder/sync/paths.hpp"
#include "engines/folder/sync/sync_items.hpp"
#include "base/encodings/utf8.hpp"

namespace {

using namespace quorvel;
namespace folder = comparison::folder;

void check_accepted(std::string_view text) {
  auto checked = folder::validated_relative(text);
  if (!checked) {
    FUZZ_CHECK(checked.error().message() == folder::OUTSIDE_ROOTS);
    return;
  }
  FUZZ_CHECK(*checked == text);
  FUZZ_CHECK(!text.empty() && text.front() != '/');
  bool named = false;
  std::size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    FUZZ_CHECK(part != "..");
    FUZZ_CHECK(!(first && part == "."));
    if (encodings::is_valid_utf8(part))
      FUZZ_CHECK(part != folder::BACKUPS_FOLDER && !part.starts_with(folder::STAGING_PREFIX));
    named = named || (!part.empty() && part != ".");
    first = false;
    start = end + 1;
  }
  FUZZ_CHECK(named);
}

// A staging path: accepted unchanged only with plain parts and a last part that is a staging name.
void check_staging(std::string_view text) {
  auto checked = folder::validated_staging(text);
  if (!checked) {
    FUZZ_CHECK(checked.error().message() == folder::JOURNAL_INVALID);
    return;
  }
  FUZZ_CHECK(*checked == text);
  FUZZ_CHECK(!text.empty() && text.front() != '/');
  const std::size_t slash = text.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
  FUZZ_CHECK(last.starts_with(folder::STAGING_PREFIX) && encodings::is_valid_utf8(last));
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    FUZZ_CHECK(text.substr(start, end - start) != "..");
    start = end + 1;
  }
}

std::vector<std::string> parts_of(const std::string& path) {
  std::vector<std::string> parts;
  for (std::string_view part : folder::path_parts(path)) parts.emplace_back(part);
  return parts;
}

bool not_after(const folder::SyncItem& a, const folder::SyncItem& b) {
  const auto ad = parts_of(a.destination);
  const auto bd = parts_of(b.destination);
  if (ad.size() != bd.size()) return ad.size() < bd.size();
  if (ad != bd) return ad < bd;
  return parts_of(a.source) <= parts_of(b.source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> lines = fuzz::split_at(fuzz::as_text(data, size), '\n');
  for (std::string_view line : lines) {
    check_accepted(line);
    check_staging(line);
  }
  std::vector<folder::WalkItem> items;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
    items.push_back({std::string(lines[i]), std::string(lines[i + 1]), (lines[i].size() + i) % 2 == 0});
  auto normalized = folder::normalized_sync_items(items);
  if (!normalized) {
    FUZZ_CHECK(normalized.error().message() == folder::OUTSIDE_ROOTS);
    return 0;
  }
  FUZZ_CHECK(normalized->size() <= items.size());
  std::vector<folder::WalkItem> again;
  for (std::size_t i = 0; i < normalized->size(); ++i) {
    const folder::SyncItem& item = (*normalized)[i];
    FUZZ_CHECK(folder::validated_relative(item.source).has_value());
    FUZZ_CHECK(folder::validated_relative(item.destination).has_value());
    FUZZ_CHECK(item.source_exists.has_value());
    if (i > 0) FUZZ_CHECK(not_after((*normalized)[i - 1], item));
    again.push_back({item.source, item.destination, *item.source_exists});
  }
  auto twice = folder::normalized_sync_items(again);
  FUZZ_CHECK(twice.has_value());
  FUZZ_CHECK(*twice == *normalized);
  return 0;
}
