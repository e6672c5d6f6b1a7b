// Sync records read from any text: a record that reads prints compactly and reads back equal; the
// printed text with a byte after it, with a member given twice, or with a member of the wrong
// kind is refused; applying a record to entries made from the input never fails, and the record it
// leaves prints and reads back equal.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/fuzz_check.hpp"
#include "engines/folder/sync_record/sync_record.hpp"
#include "base/encodings/utf8.hpp"

namespace {

using namespace quorvel;
using comparison::folder::sync_record::Record;
using domain::EntryKind;
using domain::FolderDifferenceType;

constexpr FolderDifferenceType TYPES[] = {FolderDifferenceType::Identical, FolderDifferenceType::Changed,
                                          FolderDifferenceType::Added, FolderDifferenceType::Removed,
                                          FolderDifferenceType::TypeConflict};

void check_round_trip(const Record& record) {
  namespace sr = comparison::folder::sync_record;
  const std::string text = sr::record_text(record);
  auto again = sr::parse_record(text);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == record);
  FUZZ_CHECK(!sr::parse_record(text + "x").has_value());
  FUZZ_CHECK(!sr::parse_record("{\"schema\":\"s\"," + text.substr(1)).has_value());
  FUZZ_CHECK(!sr::parse_record("{\"files\":[]," + text.substr(1)).has_value());
  FUZZ_CHECK(sr::parse_record(text + " \n").has_value());
}

// Entries keyed by the record's files and by names from the input, in byte order, with kinds,
// types, sizes and times the input chooses.
std::vector<comparison::folder_content::EntryRecord> entries_from(const Record& record, std::string_view choices) {
  std::vector<std::string> keys;
  for (const auto& [key, file] : record.files) keys.push_back(key);
  // The comparison's keys are text: names that are not UTF-8 are skipped by its scan.
  for (std::string_view part : fuzz::split_at(choices, '\n')) keys.push_back(encodings::lossy_utf8(part));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<comparison::folder_content::EntryRecord> entries;
  std::size_t at = 0;
  const auto next = [&]() -> std::uint8_t { return choices.empty() ? 0 : static_cast<std::uint8_t>(choices[at++ % choices.size()]); };
  for (const std::string& key : keys) {
    comparison::folder_content::EntryRecord entry;
    entry.key = key;
    entry.difference.relative_path = key;
    const std::uint8_t choice = next();
    entry.difference.difference_type = TYPES[choice % 5];
    entry.difference.entry_type = (choice & 8) ? EntryKind::Directory : EntryKind::File;
    if (choice & 16) entry.difference.left_entry_type = EntryKind::Symlink;
    if (!(choice & 32)) {
      entry.difference.left_size = next() % 3;
      entry.difference.left_modified = std::to_string(next() % 3);
    }
    if (!(choice & 64)) {
      entry.difference.right_size = next() % 3;
      entry.difference.right_modified = std::to_string(next() % 3);
    }
    if (choice & 128) entry.archive_key_length = key.size();
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  const std::uint8_t flags = fuzz::take_byte(input);
  const auto parts = fuzz::split_at(input, '\0');
  auto record = comparison::folder::sync_record::parse_record(parts[0]);
  if (!record) {
    FUZZ_CHECK(!record.error().message().empty());
    return 0;
  }
  check_round_trip(*record);
  auto entries = entries_from(*record, parts.size() > 1 ? parts[1] : std::string_view());
  comparison::folder::sync_record::apply_to(*record, flags & 1, entries, flags & 2, flags & 4);
  for (const auto& entry : entries) {
    if (!entry.difference.last_sync) continue;
    for (const std::string* state : {&entry.difference.last_sync->left, &entry.difference.last_sync->right})
      FUZZ_CHECK(*state == "unchanged" || *state == "changed" || *state == "deleted");
  }
  check_round_trip(*record);
  return 0;
}
