/*
 * Finds array items by value or by key without scanning the array for each question. `node_hash`
 * places an item in an `ItemIndex`, and a full comparison then confirms it. `Lookups` fills an
 * index at the first question about an array or pair of arrays and reuses it afterwards, keyed by
 * node address, so the trees must neither change nor go away while it is in use.
 */
#include "engines/api/lookups.hpp"

#include <cstring>
#include <functional>

#include "engines/structured/paths.hpp"

namespace quorvel::comparison::api {

namespace {

std::uint64_t mixed(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

std::uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::uint64_t number_hash(const value::Number& n) {
  std::uint64_t bits = 0;
  switch (n.form()) {
    case value::Number::Form::Unsigned: bits = n.raw_u64(); break;
    case value::Number::Form::Signed: bits = static_cast<std::uint64_t>(n.raw_i64()); break;
    case value::Number::Form::Double: {
      const double d = n.raw_f64() == 0.0 ? 0.0 : n.raw_f64();  // 0.0 and -0.0 are equal
      std::memcpy(&bits, &d, sizeof bits);
      break;
    }
  }
  // Adding the form usually sets apart numbers with the same bits but different forms; a collision
  // is harmless because `holds` compares the nodes themselves.
  return mixed(bits + static_cast<std::uint64_t>(n.form()));
}

}  // namespace

std::uint64_t node_hash(const value::Node& node) {
  const std::uint64_t kind = static_cast<std::uint64_t>(node.kind()) * 0x9e3779b97f4a7c15ULL;
  switch (node.kind()) {
    case value::Kind::Null: return kind;
    case value::Kind::Boolean: return kind + (node.as_bool() ? 1 : 2);
    case value::Kind::Number: return kind ^ number_hash(node.as_number());
    case value::Kind::String: return kind ^ text_hash(node.as_string());
    case value::Kind::Array: {
      std::uint64_t h = kind;
      for (const value::Node& item : node.items()) h = mixed(h ^ node_hash(item)) + 1;
      return h;
    }
    case value::Kind::Object: {
      // Members in any order hash alike, as they compare alike.
      std::uint64_t sum = 0;
      // Addition makes the sum independent of member order, while each name is mixed with its own
      // value so that swapping two values changes the result.
      for (const auto& [name, member] : node.fields()) sum += mixed(text_hash(name) ^ mixed(node_hash(member)));
      return kind ^ mixed(sum + node.size());
    }
  }
  return kind;
}

// Only the address is kept, so the item must outlive the index.
void ItemIndex::add(const value::Node& item) { items_.emplace(node_hash(item), &item); }

bool ItemIndex::holds(const value::Node& value) const {
  const auto [first, last] = items_.equal_range(node_hash(value));
  for (auto it = first; it != last; ++it)
    if (*it->second == value) return true;
  return false;
}

bool Lookups::holds(const value::Node* array, const value::Node& value) {
  if (array == nullptr || !array->is_array()) return false;
  auto [place, added] = arrays_.try_emplace(array);
  if (added)
    for (const value::Node& item : array->items()) place->second.add(item);
  return place->second.holds(value);
}

const ItemIndex& Lookups::only_in(const value::Node* first, const value::Node* second) {
  // The returned reference survives later calls because inserting into a `std::map` moves no
  // entries. For `["a", "b", "b"]` against `["b", "c"]` the stored index holds just `a`.
  auto [place, added] = only_in_.try_emplace(std::pair{first, second});
  if (!added || first == nullptr || !first->is_array()) return place->second;
  for (const value::Node& item : first->items())
    if (!holds(second, item)) place->second.add(item);
  return place->second;
}

const value::Node* Lookups::keyed_item(const value::Node& array, const std::string& key, std::string_view value) {
  auto [place, added] = keyed_.try_emplace(std::pair{&array, key});
  if (added) {
    const auto items = array.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!items[i].is_object()) continue;
      const value::Node* member = items[i].get(key);
      if (member == nullptr) continue;
      // `try_emplace` leaves an existing entry alone, so among items with the same spelling the
      // lowest index wins.
      if (auto spelling = structured::key_spelling(*member)) place->second.try_emplace(std::move(*spelling), i);
    }
  }
  const auto found = place->second.find(std::string(value));
  return found == place->second.end() ? nullptr : &array.items()[found->second];
}

}  // namespace quorvel::comparison::api
