/*
 * Turns a plan tree into patch text in two stages. Writer walks the plan beside the left and right
 * documents and produces either a list of JSON Patch operations or one merge patch value;
 * write_node and json_patch_text then turn those into JSON. Out values borrow nodes of the
 * documents and of the plan's pointers, so the documents must outlive the results. Arrays go
 * through arrange, whose slots give the final order and whose steps, if present, give the single
 * edits. Notes on replaced arrays and lost nulls collect in the list the Writer was given.
 */
#include "engines/json_patch/writer.hpp"

#include <fmt/format.h>

#include "base/value/json_writer.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::json_patch {

namespace {

constexpr auto TOO_MANY_MOVES = "The array at {} is replaced whole, as too many of its items move";
constexpr auto MERGE_ARRAY = "The array at {} is replaced whole, as a merge patch replaces arrays";
constexpr auto MERGE_NULL = "A merge patch cannot set {} to null: applying it leaves the member out instead";

// Lives at namespace scope because member_or_null hands it out by reference.
const value::Node null_value;

// Lets the plan walk go down a name that one side lacks, or below something that is not an object,
// without a null check at each level.
const value::Node& member_or_null(const value::Node& object, std::string_view name) {
  const value::Node* member = object.is_object() ? object.get(name) : nullptr;
  return member != nullptr ? *member : null_value;
}

std::string index_pointer(const std::string& pointer, std::size_t index) { return fmt::format("{}/{}", pointer, index); }

// A spelling kept from the document wins over the parsed number, which is printed only when no
// spelling is known. Arrays and objects do not reach the default case, since write_node handles
// them first.
void write_scalar(const value::Node& v, const structured::ExactNumbers& numbers, std::string& text) {
  switch (v.kind()) {
    case value::Kind::Null: text += "null"; return;
    case value::Kind::Boolean: text += v.as_bool() ? "true" : "false"; return;
    case value::Kind::Number:
      if (const std::string_view spelling = numbers.spelling(v); !spelling.empty())
        text += structured::json_spelling(spelling);
      else value::append_json_number(text, v.as_number());
      return;
    case value::Kind::String: value::append_json_string(text, v.as_string()); return;
    default: return;
  }
}

// Writes the separator before a child, so no comma follows the last one. Depth is the container's
// own level: at depth 1 children are indented by four spaces, and close_container puts the bracket
// at two.
void open_child(bool pretty, std::size_t depth, bool first, std::string& text) {
  if (!first) text += ',';
  if (!pretty) return;
  text += '\n';
  text.append((depth + 1) * 2, ' ');
}

void close_container(bool pretty, std::size_t depth, char closing, std::string& text) {
  if (pretty) {
    text += '\n';
    text.append(depth * 2, ' ');
  }
  text += closing;
}

void write_name(std::string_view name, bool pretty, std::string& text) {
  value::append_json_string(text, name);
  text += pretty ? ": " : ":";
}

}  // namespace

// Appends from the current position without indenting the first line; the caller has already
// placed it. Empty containers return early, because close_container would otherwise put the
// closing bracket on a line of its own in pretty text.
void write_node(const value::Node& node, const structured::ExactNumbers& numbers, bool pretty, std::size_t depth,
                std::string& text) {
  if (node.is_array()) {
    const auto items = node.items();
    if (items.empty()) {
      text += "[]";
      return;
    }
    text += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      open_child(pretty, depth, i == 0, text);
      write_node(items[i], numbers, pretty, depth + 1, text);
    }
    close_container(pretty, depth, ']', text);
  } else if (node.is_object()) {
    if (node.size() == 0) {
      text += "{}";
      return;
    }
    text += '{';
    bool first = true;
    for (const auto& [name, member] : node.fields()) {
      open_child(pretty, depth, first, text);
      first = false;
      write_name(name, pretty, text);
      write_node(member, numbers, pretty, depth + 1, text);
    }
    close_container(pretty, depth, '}', text);
  } else {
    write_scalar(node, numbers, text);
  }
}

void write_node(const Out& node, const structured::ExactNumbers& numbers, bool pretty, std::size_t depth,
                std::string& text) {
  switch (node.kind) {
    // The same depth is passed on, so a borrowed subtree lines up with the built containers around
    // it.
    case Out::Kind::Value: write_node(*node.value, numbers, pretty, depth, text); return;
    case Out::Kind::Null: text += "null"; return;
    case Out::Kind::Array:
      if (node.items.empty()) {
        text += "[]";
        return;
      }
      text += '[';
      for (std::size_t i = 0; i < node.items.size(); ++i) {
        open_child(pretty, depth, i == 0, text);
        write_node(node.items[i], numbers, pretty, depth + 1, text);
      }
      close_container(pretty, depth, ']', text);
      return;
    case Out::Kind::Object:
      if (node.members.empty()) {
        text += "{}";
        return;
      }
      text += '{';
      for (std::size_t i = 0; i < node.members.size(); ++i) {
        open_child(pretty, depth, i == 0, text);
        write_name(node.members[i].name, pretty, text);
        write_node(node.members[i].value, numbers, pretty, depth + 1, text);
      }
      close_container(pretty, depth, '}', text);
      return;
  }
}

std::string json_patch_text(const std::vector<Operation>& operations, const structured::ExactNumbers& numbers) {
  if (operations.empty()) return "[]\n";
  // Indexed by the numeric value of Operation::Kind, so this order must match the enum: Add,
  // Remove, Replace, Move.
  static constexpr std::string_view names[] = {"add", "remove", "replace", "move"};
  std::string text = "[\n";
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const Operation& op = operations[i];
    if (i != 0) text += ",\n";
    text += R"(  { "op": )";
    value::append_json_string(text, names[static_cast<std::size_t>(op.kind)]);
    if (op.kind == Operation::Kind::Move) {
      text += R"(, "from": )";
      value::append_json_string(text, op.from);
    }
    text += R"(, "path": )";
    value::append_json_string(text, op.path);
    // Remove and Move carry no value; their Out is the default null and must not be written.
    // Values are compact even here, which keeps each operation on one line.
    if (op.kind == Operation::Kind::Add || op.kind == Operation::Kind::Replace) {
      text += R"(, "value": )";
      write_node(op.value, numbers, false, 0, text);
    }
    text += " }";
  }
  text += "\n]\n";
  return text;
}

// For {"a":{"b":1,"c":null},"d":[1,2]} with a as a built object, b and c count 1 each and d counts
// 1, giving 3. A borrowed Value counts 1 even if its node is an object, since only built objects
// are entered.
std::size_t merge_changes(const Out& document) {
  if (document.kind != Out::Kind::Object) return 1;
  std::size_t count = 0;
  for (const auto& member : document.members)
    count += member.value.kind == Out::Kind::Object ? merge_changes(member.value) : 1;
  return count;
}

// Appends without looking for duplicates, so walking the same plan twice would repeat its notes.
void Writer::note(std::string text) { notes_.push_back(std::move(text)); }

// Appends operations in the order they must be applied. The pointer names a place in the left
// document, so it has to stay valid until its operation runs: members keep their names whatever
// happens to their siblings, while array items need the ordering further down.
void Writer::json_patch(const Plan& plan, const value::Node& left, const value::Node& right,
                        const std::string& pointer, std::vector<Operation>& operations) {
  switch (plan.kind) {
    case Plan::Kind::None: return;
    case Plan::Kind::Replace:
      operations.push_back({Operation::Kind::Replace, {}, pointer, Out::of(*plan.replacement)});
      return;
    case Plan::Kind::Members:
      for (const auto& [name, member] : plan.members) {
        std::string child = value::pointer_step(pointer, name);
        switch (member.state) {
          case Member::State::Added:
            operations.push_back({Operation::Kind::Add, {}, std::move(child), Out::of(*member.added)});
            break;
          case Member::State::Removed: operations.push_back({Operation::Kind::Remove, {}, std::move(child), {}}); break;
          case Member::State::Nested:
            if (member.plan)
              json_patch(*member.plan, member_or_null(left, name), member_or_null(right, name), child, operations);
            break;
        }
      }
      return;
    case Plan::Kind::Array: break;
  }
  // An array plan over anything but two arrays yields no operations.
  if (!left.is_array() || !right.is_array()) return;
  const ArrayPlan& array = *plan.array;
  const auto& left_items = left.items();
  const auto& right_items = right.items();
  Arrangement arranged = arrange(array, left_items, right_items, true);
  // Steps are missing when reordering would cost more than the limit. The slots are still there,
  // and items builds the full result from them with nested changes included, so the return must
  // come before any single item is edited.
  if (!arranged.steps) {
    note(fmt::format(TOO_MANY_MOVES, array.path));
    operations.push_back({Operation::Kind::Replace, {}, pointer, items(array, left_items, right_items, arranged.slots)});
    return;
  }
  // Collected first so that the loop over changes can skip items that a later step takes out.
  std::set<std::size_t> removed;
  for (const ArrayStep& step : *arranged.steps) {
    if (step.kind == ArrayStep::Kind::Remove) removed.insert(step.position);
  }
  // Removal positions are left indexes: removals come first, from the highest index down.
  for (const auto& [left_index, change] : array.changed) {
    if (removed.contains(left_index)) continue;
    // Changes inside items are written before any step, while left indexes still hold. With a
    // change at 2 and a removal at 0, the patch edits /2 and then removes /0; the other way round
    // the item would already be at /1.
    json_patch(change.second, left_items[left_index], right_items[change.first], index_pointer(pointer, left_index),
               operations);
  }
  for (const ArrayStep& step : *arranged.steps) {
    switch (step.kind) {
      case ArrayStep::Kind::Remove:
        operations.push_back({Operation::Kind::Remove, {}, index_pointer(pointer, step.position), {}});
        break;
      case ArrayStep::Kind::Move:
        // A move takes the item out before putting it in, so the destination counts in the
        // shortened array: moving 0 to 2 in [a,b,c] gives [b,c,a].
        operations.push_back(
            {Operation::Kind::Move, index_pointer(pointer, step.from), index_pointer(pointer, step.position), {}});
        break;
      case ArrayStep::Kind::Add:
        // Two different indexes: position is the place in the array as changed so far, right_index
        // finds the value in the right document.
        operations.push_back(
            {Operation::Kind::Add, {}, index_pointer(pointer, step.position), Out::of(right_items[step.right_index])});
        break;
    }
  }
}

// An empty result means there is nothing to write, and the parent then leaves the member out.
// Removing b and adding c with value 3 gives {"b":null,"c":3}.
std::optional<Out> Writer::merge_patch(const Plan& plan, const value::Node& left, const value::Node& right,
                                       const std::string& path, bool top_level) {
  switch (plan.kind) {
    case Plan::Kind::None: return std::nullopt;
    case Plan::Kind::Replace:
      // At the top level a null simply becomes the whole document; below it, null in a merge patch
      // means deletion, so it is noted.
      note_nulls(*plan.replacement, path, !top_level);
      return Out::of(*plan.replacement);
    case Plan::Kind::Members: {
      Out object{Out::Kind::Object, nullptr, {}, {}};
      for (const auto& [name, member] : plan.members) {
        // Skips a planned member that neither document has.
        const bool known = (left.is_object() && left.get(name) != nullptr) || (right.is_object() && right.get(name) != nullptr);
        if (!known) continue;
        const std::string member_path = value::object_path(path, name);
        switch (member.state) {
          case Member::State::Added:
            note_nulls(*member.added, member_path, true);
            object.members.push_back({name, Out::of(*member.added)});
            break;
          // A default Out is a null, which deletes the member when the patch is applied.
          case Member::State::Removed: object.members.push_back({name, Out{}}); break;
          case Member::State::Nested:
            if (!member.plan) break;
            if (auto nested = merge_patch(*member.plan, member_or_null(left, name), member_or_null(right, name),
                                          member_path, false))
              object.members.push_back({name, std::move(*nested)});
            break;
        }
      }
      // Without this, a nested plan with no effect would leave an empty object in its parent.
      if (object.members.empty()) return std::nullopt;
      return object;
    }
    case Plan::Kind::Array:
      if (!left.is_array() || !right.is_array()) return std::nullopt;
      note(fmt::format(MERGE_ARRAY, plan.array->path));
      // Only slots are asked for, as a merge patch has no way to express single array steps.
      return items(*plan.array, left.items(), right.items(),
                   arrange(*plan.array, left.items(), right.items(), false).slots);
  }
  return std::nullopt;
}

// Builds the value that the left becomes under the plan, for places where it is written whole. It
// calls items for arrays, and items calls it back for changed items, so edits at any depth are
// included. Where the plan does not fit the left value's kind, the left value is returned as it
// is.
Out Writer::value(const Plan& plan, const value::Node& left, const value::Node& right) {
  switch (plan.kind) {
    case Plan::Kind::None: return Out::of(left);
    case Plan::Kind::Replace: return Out::of(*plan.replacement);
    case Plan::Kind::Members: {
      if (!left.is_object()) return Out::of(left);
      // Keys borrow their text until the final loop copies them. The map also sorts, so a rebuilt
      // object lists its members by name and not in the document's order.
      std::map<std::string_view, Out> built;
      for (const auto& [name, member_value] : left.fields()) {
        const auto entry = plan.members.find(name);
        if (entry == plan.members.end()) {
          built.emplace(name, Out::of(member_value));
        } else if (entry->second.state == Member::State::Nested && entry->second.plan) {
          built.emplace(name, value(*entry->second.plan, member_value, member_or_null(right, name)));
        } else if (entry->second.state == Member::State::Nested) {
          // Removed matches none of these branches, which is how a removed member drops out of the
          // result.
          built.emplace(name, Out::of(member_value));
        }
      }
      for (const auto& [name, member] : plan.members) {
        if (member.state == Member::State::Added && right.is_object() && right.get(name) != nullptr)
          built.insert_or_assign(name, Out::of(*member.added));
      }
      Out object{Out::Kind::Object, nullptr, {}, {}};
      object.members.reserve(built.size());
      for (auto& [name, out] : built) object.members.push_back({std::string(name), std::move(out)});
      return object;
    }
    case Plan::Kind::Array:
      if (!left.is_array() || !right.is_array()) return Out::of(left);
      return items(*plan.array, left.items(), right.items(),
                   arrange(*plan.array, left.items(), right.items(), false).slots);
  }
  return Out::of(left);
}

// The slots alone set order and length. With slots left 0, right 2, left 1 and a change on left
// index 1, the result is left[0], right[2], then left[1] with its plan applied. Slot indexes must
// lie within their spans, as they are used unchecked.
Out Writer::items(const ArrayPlan& plan, std::span<const value::Node> left, std::span<const value::Node> right,
                  const std::vector<Slot>& slots) {
  Out array{Out::Kind::Array, nullptr, {}, {}};
  array.items.reserve(slots.size());
  for (const Slot& slot : slots) {
    if (slot.right) {
      array.items.push_back(Out::of(right[slot.index]));
      continue;
    }
    const auto change = plan.changed.find(slot.index);
    if (change == plan.changed.end()) array.items.push_back(Out::of(left[slot.index]));
    else array.items.push_back(value(change->second.second, left[slot.index], right[change->second.first]));
  }
  return array;
}

// The flag says whether the value sits in a member, where null would delete it. Children are
// always members, so replacing the top level with {"x":null} still gives a note for x. The walk
// follows fields and not array items, because a merge patch copies arrays whole with their nulls.
void Writer::note_nulls(const value::Node& v, const std::string& path, bool member) {
  if (v.is_null() && member) {
    note(fmt::format(MERGE_NULL, path));
    return;
  }
  for (const auto& [name, child] : v.fields()) note_nulls(child, value::object_path(path, name), true);
}

}  // namespace quorvel::comparison::json_patch
