#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value/tree.hpp"

namespace quorvel::comparison::data_merge {

struct Built;

// A value of one merged view: a node of an input tree taken whole, or a container the merge made.
// Names and nodes are borrowed from the input documents, which outlive the views.
struct View {
  const value::Node* node = nullptr;
  std::shared_ptr<const Built> built;
};

struct Built {
  bool object = false;
  std::vector<std::string_view> names;  // objects only, one per value
  std::vector<View> values;
};

using Slot = std::optional<View>;  // none: absent from the view

// One merged position: the ours, theirs and base views.
struct Merged {
  Slot ours;
  Slot theirs;
  Slot base;
  static Merged agreed(const Slot& value) { return {value, value, value}; }
};

// The merged items of one array, one list per view.
struct MergedItems {
  std::vector<View> ours;
  std::vector<View> theirs;
  std::vector<View> base;
  void push(const Merged& merged);
};

// Merges three trees value by value; conflicts are listed by value path in the order found.
class Merger {
 public:
  Merged merge(const std::string& path, const value::Node* base, const value::Node* ours, const value::Node* theirs);
  std::optional<MergedItems> merge_keyed(const std::string& path, std::string_view key,
                                         std::span<const value::Node> base, std::span<const value::Node> ours,
                                         std::span<const value::Node> theirs);
  std::optional<MergedItems> merge_sequences(const std::string& path, std::span<const value::Node> base,
                                             std::span<const value::Node> ours, std::span<const value::Node> theirs);

  std::vector<std::string> conflicts;

 private:
  Merged merge_objects(const std::string& path, const value::Node* base, const value::Node& ours,
                       const value::Node& theirs);
};

// Whether the merge counts two values as the same: markers by their numbers, numbers by value
// (1 equals 1.0), objects as sets of members.
bool equal(const value::Node& a, const value::Node& b);

// The changes a side made against the base: objects counted member by member, anything else as one.
std::uint64_t count_changes(const value::Node* base, const value::Node* side);

// The key member by which two arrays merge ("id", "_id", "uuid" or "key"), usable on the base too.
std::optional<std::string_view> array_key(std::span<const value::Node> base, std::span<const value::Node> ours,
                                          std::span<const value::Node> theirs);

// The identifiers of the items under a key; none when an item lacks a usable one or two repeat.
std::optional<std::vector<std::string>> item_ids(std::span<const value::Node> items, std::string_view key);

// A text equal for two items exactly when a sequence merge takes them for the same item.
std::string write_identity(const value::Node& value);

// The tree of one view (null when absent).
value::Document build_view(const Slot& view);

}  // namespace quorvel::comparison::data_merge
