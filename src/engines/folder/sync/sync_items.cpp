/*
 * Turns a walk's list of source and destination pairs into a checked, ordered list in which no
 * item repeats or falls under a path already claimed. Each pair is validated first, then split
 * into parts, sorted, and filtered in a single pass. That pass depends on the sort, because an
 * item can be dropped only in favour of one that came before it.
 */
#include "engines/folder/sync/sync_items.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "engines/folder/sync/paths.hpp"

namespace quorvel::comparison::folder {

namespace {

// Pairs an item with its split paths, so that sorting and filtering compare parts while the item
// keeps its written form, such as "d//f".
struct Keyed {
  SyncItem item;
  // Owned: the items move while they are sorted, and short strings move their bytes with them.
  std::vector<std::string> source_parts;
  std::vector<std::string> destination_parts;
};

// Fewer destination parts come first, so a folder precedes what lies inside it: "z" sorts before
// "a/b/c". For one destination the smaller source wins, so "k" to "x" precedes "m" to "x".
bool ordered_before(const Keyed& a, const Keyed& b) {
  if (a.destination_parts.size() != b.destination_parts.size())
    return a.destination_parts.size() < b.destination_parts.size();
  if (a.destination_parts != b.destination_parts) return a.destination_parts < b.destination_parts;
  return a.source_parts < b.source_parts;
}

bool repeats(const Keyed& a, const Keyed& b) {
  return a.source_parts == b.source_parts && a.destination_parts == b.destination_parts &&
         a.item.source_exists == b.item.source_exists;
}

std::string parts_text(const std::vector<std::string>& parts, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += '/';
    text += parts[i];
  }
  return text;
}

// Tries the full path, then each shorter one: "a/b/c", "a/b", "a". An empty path matches nothing.
bool taken_at_or_above(const std::vector<std::string>& parts, const std::unordered_set<std::string>& taken) {
  for (std::size_t count = parts.size(); count > 0; --count)
    if (taken.contains(parts_text(parts, count))) return true;
  return false;
}

}  // namespace

bool operator==(const SyncItem& a, const SyncItem& b) {
  return same_parts(a.source, b.source) && same_parts(a.destination, b.destination) && a.source_exists == b.source_exists;
}

std::expected<std::vector<SyncItem>, errors::AppError> normalized_sync_items(const std::vector<WalkItem>& items) {
  std::vector<Keyed> keyed;
  keyed.reserve(items.size());
  for (const WalkItem& input : items) {
    auto source = validated_relative(input.source);
    // One refused path ends the call, and nothing of the list is returned.
    if (!source) return std::unexpected(std::move(source.error()));
    auto destination = validated_relative(input.destination);
    if (!destination) return std::unexpected(std::move(destination.error()));
    keyed.push_back({SyncItem{std::move(*source), std::move(*destination), input.source_present}, {}, {}});
  }
  for (Keyed& k : keyed) {
    for (std::string_view part : path_parts(k.item.source)) k.source_parts.emplace_back(part);
    for (std::string_view part : path_parts(k.item.destination)) k.destination_parts.emplace_back(part);
  }
  // A stable sort leaves items with equal paths in input order, so of two that differ only in
  // `source_exists` the first given is kept.
  std::stable_sort(keyed.begin(), keyed.end(), ordered_before);
  std::vector<SyncItem> kept;
  // Sources and destinations share this set, so an item writing to "old/x/y" is dropped once
  // another has taken "old/x" as its source.
  std::unordered_set<std::string> taken;
  const Keyed* previous = nullptr;
  for (const Keyed& k : keyed) {
    const bool repeat = previous != nullptr && repeats(*previous, k);
    // Moves on even when the item is skipped. The pointer stays valid because `keyed` no longer
    // changes.
    previous = &k;
    if (repeat) continue;
    if (taken_at_or_above(k.source_parts, taken) || taken_at_or_above(k.destination_parts, taken)) continue;
    taken.insert(parts_text(k.source_parts, k.source_parts.size()));
    taken.insert(parts_text(k.destination_parts, k.destination_parts.size()));
    kept.push_back(k.item);
  }
  return kept;
}

}  // namespace quorvel::comparison::folder
