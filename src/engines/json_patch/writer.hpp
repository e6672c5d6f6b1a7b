#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/json_patch/plan.hpp"
#include "engines/structured/exact_numbers.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::json_patch {

struct OutMember;

// A value to be written: one of either document (borrowed), the null of a merge patch that
// deletes a member, or an array or object built of such values.
struct Out {
  enum class Kind : std::uint8_t { Value, Null, Array, Object };
  Kind kind = Kind::Null;
  const value::Node* value = nullptr;
  std::vector<Out> items;
  std::vector<OutMember> members;  // in the order written

  static Out of(const value::Node& v) { return Out{Kind::Value, &v, {}, {}}; }
};
struct OutMember {
  std::string name;
  Out value;
};

// One JSON Patch operation; pointers are JSON Pointers.
struct Operation {
  enum class Kind : std::uint8_t { Add, Remove, Replace, Move };
  Kind kind = Kind::Add;
  std::string from;
  std::string path;
  Out value;
};

// An item of an array as the patch leaves it: a left item by its left index, or a right item.
struct Slot {
  bool right = false;
  std::size_t index = 0;
  friend bool operator==(const Slot&, const Slot&) = default;
};

// A step that changes an array, at positions that count in the array as earlier steps left it.
struct ArrayStep {
  enum class Kind : std::uint8_t { Remove, Move, Add };
  Kind kind = Kind::Remove;
  std::size_t from = 0;      // Move: the position taken from
  std::size_t position = 0;  // Remove and Add: the position; Move: the destination
  std::size_t right_index = 0;  // Add: the right item added
  friend bool operator==(const ArrayStep&, const ArrayStep&) = default;
};

struct Arrangement {
  std::vector<Slot> slots;
  std::optional<std::vector<ArrayStep>> steps;  // when wanted and within the cost bound
};

// Reorderings that cost more than this (slots moved × slots) write the array whole.
inline constexpr std::size_t move_cost_limit = 20'000'000;

// Array value path to the item indexes named by differences left out of a reviewed subset.
using HeldItems = std::map<std::string, std::set<std::size_t>, std::less<>>;

// Writes one patch from a plan tree; notes go to the generation's list.
class Writer {
 public:
  Writer(std::vector<std::string>& notes, const structured::ExactNumbers& numbers, const HeldItems& held)
      : notes_(notes), numbers_(numbers), held_(held) {}

  void json_patch(const Plan& plan, const value::Node& left, const value::Node& right, const std::string& pointer,
                  std::vector<Operation>& operations);
  std::optional<Out> merge_patch(const Plan& plan, const value::Node& left, const value::Node& right,
                                 const std::string& path, bool top_level);
  Out value(const Plan& plan, const value::Node& left, const value::Node& right);
  Out items(const ArrayPlan& plan, std::span<const value::Node> left, std::span<const value::Node> right, const std::vector<Slot>& slots);
  void note_nulls(const value::Node& v, const std::string& path, bool member);
  Arrangement arrange(const ArrayPlan& plan, std::span<const value::Node> left, std::span<const value::Node> right, bool steps_wanted);

  const structured::ExactNumbers& numbers() const { return numbers_; }

 private:
  void note(std::string text);

  std::vector<std::string>& notes_;
  const structured::ExactNumbers& numbers_;
  const HeldItems& held_;
};

// The change count of a merge document: an object counts its entries (nested objects their own
// count), anything else counts 1.
std::size_t merge_changes(const Out& document);

// JSON text of an Out or of a data-tree value: compact (no white space) or pretty (two spaces per
// level from `depth`); numbers keep their written spellings.
void write_node(const Out& node, const structured::ExactNumbers& numbers, bool pretty, std::size_t depth,
                std::string& text);
void write_node(const value::Node& node, const structured::ExactNumbers& numbers, bool pretty, std::size_t depth,
                std::string& text);

// The text of a JSON Patch document: one operation per line, members op, from, path, value.
std::string json_patch_text(const std::vector<Operation>& operations, const structured::ExactNumbers& numbers);

}  // namespace quorvel::comparison::json_patch
