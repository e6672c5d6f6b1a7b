#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engines/json_patch/path_steps.hpp"
#include "engines/structured/text_index.hpp"
#include "formats/domain/difference_type.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::json_patch {

struct Plan;
struct ArrayPlan;

// The entry of one member in a members plan. Values are borrowed from the right document.
struct Member {
  enum class State : std::uint8_t { Nested, Removed, Added };
  State state = State::Nested;
  const value::Node* added = nullptr;
  std::unique_ptr<Plan> plan;
};

// What happens at one node of the documents so that the left becomes the right.
struct Plan {
  enum class Kind : std::uint8_t { None, Replace, Members, Array };
  Kind kind = Kind::None;
  const value::Node* replacement = nullptr;  // Replace: a value of the right document
  std::map<std::string, Member, std::less<>> members;
  std::unique_ptr<ArrayPlan> array;
};

// The changes of one array.
struct ArrayPlan {
  std::string path;
  std::optional<std::string> key;  // items named by selectors on this member
  std::map<std::size_t, std::pair<std::size_t, Plan>> changed;  // left index to (right index, plan)
  std::set<std::size_t> removed;                                // left indexes
  std::set<std::size_t> added;                                  // right indexes
  std::map<std::size_t, std::size_t> anchors;                   // right index to the left index it was named at
  bool reordered = false;
  bool unordered = false;
  bool shifted = false;
};

// The index of the item a selector names, by the key member's spelling; each item list's lookup
// is built once per key name and case flag.
class KeyedPlaces {
 public:
  std::optional<std::size_t> find(std::span<const value::Node> items, std::string_view key, std::string_view key_text,
                                  bool ignore_case);

 private:
  struct Lookup {
    structured::TextList spellings;      // of the items holding the key
    std::vector<std::size_t> positions;  // of those items in the list
    std::optional<structured::TextIndex> index;
  };
  std::map<std::tuple<const value::Node*, std::string, bool>, Lookup> lookups_;
};

// The array plan of a node (made from a none node), with the key the items are named by; none
// when the node is something else or the key conflicts with the plan.
ArrayPlan* array_plan(Plan& node, std::string_view path, std::size_t path_length,
                      const std::optional<std::string>& key);

// One difference of the comparison taken into the plan tree; false when the patch cannot say it.
struct Difference {
  std::string_view path;
  const std::vector<PathStep>& left_steps;
  const std::vector<PathStep>& right_steps;
  domain::DifferenceType type;
};
bool insert(Plan& root, const value::Node& left, const value::Node& right, const Difference& difference,
            const domain::StructuredCompareOptions& options, KeyedPlaces& places);

}  // namespace quorvel::comparison::json_patch
