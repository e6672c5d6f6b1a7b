#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/value/tree.hpp"

namespace quorvel::comparison::api {

// A hash equal for values the data tree calls equal: objects as sets of members, numbers by form
// and value.
std::uint64_t node_hash(const value::Node& node);

// The items of an array (or some of them) found by value.
class ItemIndex {
 public:
  void add(const value::Node& item);
  // Whether an item equals `value`.
  bool holds(const value::Node& value) const;
  bool empty() const noexcept { return items_.empty(); }

 private:
  std::unordered_multimap<std::uint64_t, const value::Node*> items_;
};

// What the rules of one comparison look up again and again in its two trees, each built once:
// the items of an array by value, the items one array has that another lacks, and keyed items.
// Arrays are known by their nodes, which live as long as the comparison.
class Lookups {
 public:
  // Whether an item of `array` equals `value`; false when `array` is null or no array.
  bool holds(const value::Node* array, const value::Node& value);
  // The items of `first` that equal no item of `second` (all of them when `second` is null or no
  // array; none when `first` is null or no array).
  const ItemIndex& only_in(const value::Node* first, const value::Node* second);
  // The first item of `array` that is an object whose member `key` has the key spelling `value`.
  const value::Node* keyed_item(const value::Node& array, const std::string& key, std::string_view value);

 private:
  std::unordered_map<const value::Node*, ItemIndex> arrays_;
  std::map<std::pair<const value::Node*, const value::Node*>, ItemIndex> only_in_;
  std::map<std::pair<const value::Node*, std::string>, std::unordered_map<std::string, std::size_t>> keyed_;
};

}  // namespace quorvel::comparison::api
