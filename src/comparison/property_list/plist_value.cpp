#include "comparison/property_list/plist_value.hpp"

#include <string_view>
#include <unordered_map>
#include <utility>

namespace quorvel::comparison::property_list {

void dispose(PlistValue&& value) noexcept {
  std::vector<std::vector<PlistValue>> stack;
  stack.push_back(std::move(value.items));
  while (!stack.empty()) {
    std::vector<PlistValue> items = std::move(stack.back());
    stack.pop_back();
    // Nested lists move to the stack before the emptied items go, so no destructor recurses.
    for (PlistValue& item : items) {
      if (!item.items.empty()) stack.push_back(std::move(item.items));
    }
  }
}

bool keep_last_of_repeated_keys(PlistValue& dictionary) {
  if (dictionary.keys.size() < 2) return false;
  std::unordered_map<std::string_view, std::size_t> first_place;
  first_place.reserve(dictionary.keys.size());
  std::size_t kept = 0;
  bool repeated = false;
  for (std::size_t i = 0; i < dictionary.keys.size(); ++i) {
    const auto [at, added] = first_place.try_emplace(dictionary.keys[i], kept);
    if (!added) {
      repeated = true;
      dictionary.items[at->second] = std::move(dictionary.items[i]);
      continue;
    }
    if (kept != i) {
      // The map's view must keep pointing at a key that stays where it is: re-key it.
      first_place.erase(at);
      dictionary.keys[kept] = std::move(dictionary.keys[i]);
      dictionary.items[kept] = std::move(dictionary.items[i]);
      first_place.emplace(dictionary.keys[kept], kept);
    }
    ++kept;
  }
  if (!repeated) return false;
  dictionary.keys.resize(kept);
  dictionary.items.resize(kept);
  return true;
}

}  // namespace quorvel::comparison::property_list
