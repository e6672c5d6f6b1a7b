#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/structured/text_index.hpp"
#include "engines/structured/walk.hpp"

namespace quorvel::comparison::structured {

// The key members an automatic key may use, in the order they are tried.
inline constexpr std::string_view automatic_key_candidates[] = {"id", "_id", "uuid", "key"};

// The key member name of the `arrayKeyPaths` rule that applies to the array at `path`, or none.
std::optional<std::string> array_key_rule(const domain::StructuredCompareOptions& options, std::string_view path);
// The same with the rules that need a pattern match found beforehand.
std::optional<std::string> array_key_rule(const Context& context, std::string_view path);

// Compares the items by their key member; false, with nothing appended, when the key cannot be
// used. `spellings` are the two sides' key spellings when already known.
struct KeySpellings {
  TextList left;
  TextList right;
};
bool walk_keyed_array(Items left, Items right, const std::string& path,
                      std::string_view key, const KeySpellings* spellings, const Context& context,
                      Differences& differences, std::size_t item_depth);

// Compares by an automatic key ("id", "_id", "uuid" or "key"); in ordered mode a changed order of
// the common records is reported first, as one reordering record.
bool walk_automatically_keyed_array(Items left, Items right, const std::string& path,
                                    bool unordered, const Context& context, Differences& differences,
                                    std::size_t item_depth);

struct AutomaticKey {
  std::string_view name;
  KeySpellings spellings;
};
std::optional<AutomaticKey> automatic_key_spellings(Items left, Items right);
std::optional<std::string_view> automatic_array_key(Items left, Items right);
// The key spellings of all items, or none when an item has no usable key or two are equal.
std::optional<TextList> unique_spellings(Items items, std::string_view key);
// Whether the keys present on both sides stand in a different order.
bool common_key_order_differs(const KeySpellings& spellings);

}  // namespace quorvel::comparison::structured
