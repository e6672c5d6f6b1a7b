/*
 * Merges a base tree and two edited trees into three parallel views that share settled values and
 * differ where the sides conflict. Merger::merge settles what it can by comparing values, then
 * goes down into objects by member name and into arrays by key or by a sequence diff, calling
 * itself for the parts. What it cannot settle goes into the conflicts list, which the whole
 * recursion shares and which shrinks back when an array merge gives up. Views borrow nodes and
 * names from the inputs, so the inputs must outlive them until build_view writes a view out as a
 * document of its own.
 */
#include "engines/data_merge/tree_merge.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/value/exact_number_marker.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/number_text.hpp"
#include "base/value/paths.hpp"
#include "core/sequence_diff/patience_diff.hpp"
#include "engines/structured/keyed_arrays.hpp"
#include "engines/structured/paths.hpp"

namespace quorvel::comparison::data_merge {

namespace {

using value::Node;
using Items = std::span<const Node>;

// A number marker is itself stored as an object, so it is ruled out here: it must be compared as a
// number and not merged member by member. An absent node gives false.
bool tm_is_plain_object(const Node* node) { return node && node->is_object() && !value::marker_spelling(*node); }

// Two absent values are the same, while an absent value differs from a present one, even from a
// present null. The merge relies on this to see additions and removals.
bool tm_same(const Node* a, const Node* b) {
  if (!a || !b) return !a && !b;
  return equal(*a, *b);
}

// An absent node becomes an empty slot, which leaves the member or item out of that view.
Slot tm_ref(const Node* node) {
  if (!node) return std::nullopt;
  return View{node, nullptr};
}

// The container sits behind a shared pointer, so copying a View shares a merged subtree instead of
// copying it. Arrays pass an empty name list.
View tm_built(bool object, std::vector<std::string_view> names, std::vector<View> values) {
  auto made = std::make_shared<Built>();
  made->object = object;
  made->names = std::move(names);
  made->values = std::move(values);
  return View{nullptr, std::move(made)};
}

// One side's edit of an array: base items [base_start, base_end) become its items [side_start, side_end).
struct tm_ItemEdit {
  std::size_t base_start, base_end, side_start, side_end;
};

// Keeps the changed runs of the diff and turns start and length into half-open ranges. An
// operation at left 1 with length 0 and right 1 with length 1 becomes {1, 1, 1, 2}: one side item
// inserted before base item 1.
std::vector<tm_ItemEdit> tm_item_edits(std::span<const sequence_diff::Identity> base,
                                 std::span<const sequence_diff::Identity> side) {
  std::vector<tm_ItemEdit> edits;
  for (const auto& op : sequence_diff::bounded_diff(base, side)) {
    if (op.kind == sequence_diff::EditKind::Equal) continue;
    edits.push_back({op.left_start, op.left_start + op.left_length, op.right_start, op.right_start + op.right_length});
  }
  return edits;
}

// Says whether two edits must be settled together. An insertion at 2 overlaps a change of [1, 3),
// but an insertion at 3 does not, since it comes after the last changed item.
bool tm_edits_overlap(const tm_ItemEdit& a, const tm_ItemEdit& b) {
  // Two insertions at one point share no base item, yet nothing tells which should come first, so
  // an equal start counts as an overlap.
  if (a.base_start == b.base_start) return true;
  if (a.base_start < b.base_end && b.base_start < a.base_end) return true;
  auto inside = [](const tm_ItemEdit& insertion, const tm_ItemEdit& other) {
    return insertion.base_start == insertion.base_end && other.base_start < insertion.base_start &&
           insertion.base_start < other.base_end;
  };
  return inside(a, b) || inside(b, a);
}

// Rebuilds one side's version of base items [start, end): unchanged base items are kept and each
// edited range gives way to the side's items. The edits must lie inside the range in base order.
// With base [1,2,3], side [1,5,3] and the edit {1, 2, 1, 2}, the range [0, 3) gives 1, 5, 3.
std::vector<const Node*> tm_apply(Items base, std::size_t start, std::size_t end, std::span<const tm_ItemEdit> edits,
                               Items side) {
  std::vector<const Node*> out;
  std::size_t at = start;
  for (const tm_ItemEdit& e : edits) {
    for (; at < e.base_start; ++at) out.push_back(&base[at]);
    for (std::size_t i = e.side_start; i < e.side_end; ++i) out.push_back(&side[i]);
    at = e.base_end;
  }
  for (; at < end; ++at) out.push_back(&base[at]);
  return out;
}

// Compares with equal() and not by identity text, so runs that the diff told apart can still match
// here, such as objects with their members in another order.
bool tm_same_items(std::span<const Node* const> a, std::span<const Node* const> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!equal(*a[i], *b[i])) return false;
  return true;
}

// The identifiers of the items under a key, repeats not looked for.
std::optional<std::vector<std::string>> tm_unchecked_ids(Items items, std::string_view key) {
  std::vector<std::string> ids;
  ids.reserve(items.size());
  for (const Node& item : items) {
    // One unusable item fails the whole list, because a keyed merge has to find a place for every
    // item.
    if (!tm_is_plain_object(&item)) return std::nullopt;
    const Node* member = item.get(key);
    if (!member || !(member->is_number() || member->is_string())) return std::nullopt;
    auto id = structured::key_spelling(*member);
    if (!id) return std::nullopt;
    ids.push_back(std::move(*id));
  }
  return ids;
}

// Where one identifier stands on each side of a keyed merge (NO_PLACE: not there).
constexpr std::size_t NO_PLACE = static_cast<std::size_t>(-1);
// The defaults let the table create an entry on first use that counts as absent on all sides until
// a side places it. Zero could not serve, being the place of the first item.
struct tm_Places {
  std::size_t base = NO_PLACE, ours = NO_PLACE, theirs = NO_PLACE;
};
using tm_PlaceTable = std::unordered_map<std::string_view, tm_Places>;

// Whether the identifiers of `ids` that also stand on the other side (its place read by
// `other`) come in another order there: the reorder test, with one table for all sides.
template <typename Other>
bool tm_order_differs(const std::vector<std::string>& ids, const tm_PlaceTable& places, Other other) {
  // Walks the identifiers in their own order and expects their places on the other side to rise.
  // Identifiers 2, 1 with base places 1, 0 fall from 1 to 0, so the order differs. Those missing
  // on the other side are skipped, so insertions and deletions do not count as reordering.
  std::size_t last = 0;
  bool any = false;
  for (const std::string& id : ids) {
    // The lookup is not checked: the identifiers of all sides must be in the table before this
    // runs.
    const std::size_t at = other(places.find(id)->second);
    if (at == NO_PLACE) continue;
    if (any && at < last) return true;
    last = at;
    any = true;
  }
  return false;
}

// Writes a text that tells kinds apart: numbers start with '#' while strings keep their JSON
// quotes. Members are written in their stored order, so two objects that equal() accepts can have
// different texts.
void tm_append_identity(std::string& out, const Node& v) {
  // Must come before the switch, which would otherwise write the marker as an ordinary object and
  // keep it from matching the same number written plainly.
  if (const auto spelling = value::marker_spelling(v)) {
    out += '#';
    out += value::canonical_number(*spelling);
    return;
  }
  switch (v.kind()) {
    case value::Kind::Number: {
      const value::Number n = v.as_number();
      out += '#';
      if (n.is_integer()) {
        out += value::json_number_text(n);
      } else {
        // Going through the shortest digits removes differences of spelling, so 1.0 ends up with
        // the same text as the integer 1.
        const auto digits = value::shortest_digits(n.as_f64());
        if (digits.negative) out += '-';
        value::append_plain_digits(out, digits.text(), digits.exponent, false);
      }
      return;
    }
    // The closing brackets keep nesting apart: [[1],2] gives [[#1,],#2,] and [[1,2]] gives
    // [[#1,#2,],]. The trailing commas do no harm, as the text is compared and not parsed.
    case value::Kind::Array:
      out += '[';
      for (const Node& item : v.items()) {
        tm_append_identity(out, item);
        out += ',';
      }
      out += ']';
      return;
    case value::Kind::Object:
      out += '{';
      for (const auto& [name, member] : v.fields()) {
        value::append_json_string(out, name);
        out += ':';
        tm_append_identity(out, member);
        out += ',';
      }
      out += '}';
      return;
    default: value::append_compact_json(out, v);
  }
}

// Copies a view into the builder. A borrowed node goes in whole, a built container is opened,
// filled by recursion and closed by the one end() below. A view without a node must have a built
// container.
void tm_add_view(value::TreeBuilder& builder, const View& view) {
  if (view.node) {
    builder.node(*view.node);
    return;
  }
  const Built& made = *view.built;
  if (made.object) {
    builder.begin_object();
    for (std::size_t i = 0; i < made.values.size(); ++i) {
      builder.name(made.names[i]);
      tm_add_view(builder, made.values[i]);
    }
  } else {
    builder.begin_array();
    for (const View& item : made.values) tm_add_view(builder, item);
  }
  builder.end();
}

}  // namespace

// Absent slots are skipped, so the three lists can have different lengths and the same index need
// not mean the same item in each.
void MergedItems::push(const Merged& merged) {
  if (merged.ours) ours.push_back(*merged.ours);
  if (merged.theirs) theirs.push_back(*merged.theirs);
  if (merged.base) base.push_back(*merged.base);
}

bool equal(const Node& a, const Node& b) {
  // Checked before the kinds, so a marker can match a plain number although the two are stored
  // differently.
  if (value::marker_spelling(a) || value::marker_spelling(b)) return value::values_equal(a, b, false);
  if (a.is_number() && b.is_number()) {
    const value::Number x = a.as_number();
    const value::Number y = b.as_number();
    // With a fraction type on either side both go through double, which makes 1 equal 1.0. Two
    // integers avoid it, because 9007199254740993 and 9007199254740992 would round to the same
    // double.
    if (!x.is_integer() || !y.is_integer()) return x.as_f64() == y.as_f64();
    return x == y;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    const auto x = a.items();
    const auto y = b.items();
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!equal(x[i], y[i])) return false;
    return true;
  }
  if (a.is_object() && b.is_object()) {
    // With equal sizes and names that do not repeat, finding each member of a in b is enough; b
    // cannot hold a further one.
    if (a.size() != b.size()) return false;
    for (const auto& [name, member] : a.fields()) {
      const Node* other = b.get(name);
      if (!other || !equal(member, *other)) return false;
    }
    return true;
  }
  return a == b;
}

// Recurses through plain objects over the names of both. A member found on one side reaches the
// recursion with a null pointer and counts as one change, however large it is. An array also
// counts as one, whatever changed inside it.
std::uint64_t count_changes(const Node* base, const Node* side) {
  if (tm_same(base, side)) return 0;
  if (tm_is_plain_object(base) && tm_is_plain_object(side)) {
    std::uint64_t count = 0;
    std::unordered_set<std::string_view> seen;
    for (const Node* object : {base, side})
      for (const auto& [name, member] : object->fields())
        if (seen.insert(name).second) count += count_changes(base->get(name), side->get(name));
    return count;
  }
  return 1;
}

std::optional<std::vector<std::string>> item_ids(Items items, std::string_view key) {
  auto ids = tm_unchecked_ids(items, key);
  if (!ids) return std::nullopt;
  // Views of the listed identifiers: the list is complete, so its strings no longer move.
  std::unordered_set<std::string_view> seen;
  seen.reserve(ids->size());
  for (const std::string& id : *ids)
    if (!seen.insert(id).second) return std::nullopt;
  return ids;
}

std::optional<std::string_view> array_key(Items base, Items ours, Items theirs) {
  // The key is picked from the two edited arrays and then has to fit the base. An empty base
  // passes, so arrays that both sides added can still merge by key.
  const auto key = structured::automatic_array_key(ours, theirs);
  if (!key || !item_ids(base, *key)) return std::nullopt;
  return key;
}

std::string write_identity(const Node& v) {
  std::string out;
  tm_append_identity(out, v);
  return out;
}

value::Document build_view(const Slot& view) {
  value::TreeBuilder builder;
  if (view) tm_add_view(builder, *view);
  else builder.null();
  return builder.finish();
}

// Settles one position. The equality tests run first and in this order, so a value that both sides
// changed alike keeps ours's writing. An agreed result goes into the base view too, so a change
// made by one side no longer shows as a difference between the views. If ours removed a member
// that theirs left as in the base, the agreed slot is empty and the member disappears from all
// three.
Merged Merger::merge(const std::string& path, const Node* base, const Node* ours, const Node* theirs) {
  if (tm_same(ours, theirs)) return Merged::agreed(tm_ref(ours));
  if (tm_same(theirs, base)) return Merged::agreed(tm_ref(ours));
  if (tm_same(ours, base)) return Merged::agreed(tm_ref(theirs));
  // A base of another kind is passed as absent, so each member counts as added: one that stands on
  // a single side is kept, and one that differs between them conflicts at its own path.
  if (tm_is_plain_object(ours) && tm_is_plain_object(theirs))
    return merge_objects(path, tm_is_plain_object(base) ? base : nullptr, *ours, *theirs);
  if (ours && theirs && ours->is_array() && theirs->is_array()) {
    const Items base_items = base && base->is_array() ? base->items() : Items{};
    // Remembers the length of the list, since a sequence merge can list conflicts of nested items
    // before it finds that it cannot finish.
    const std::size_t listed = conflicts.size();
    std::optional<MergedItems> items;
    if (const auto key = array_key(base_items, ours->items(), theirs->items()))
      items = merge_keyed(path, *key, base_items, ours->items(), theirs->items());
    else
      items = merge_sequences(path, base_items, ours->items(), theirs->items());
    if (items) {
      return Merged{tm_built(false, {}, std::move(items->ours)), tm_built(false, {}, std::move(items->theirs)),
                    tm_built(false, {}, std::move(items->base))};
    }
    // The array is about to be listed as a whole, so conflicts found inside it during the failed
    // attempt are dropped.
    conflicts.resize(listed);
  }
  // Each view keeps its own side's value here. One of them may be absent, as when one side removes
  // what the other changes.
  conflicts.push_back(path);
  return Merged{tm_ref(ours), tm_ref(theirs), tm_ref(base)};
}

// Merges the union of the member names. A null base means that no member has a base value.
Merged Merger::merge_objects(const std::string& path, const Node* base, const Node& ours, const Node& theirs) {
  std::vector<std::string_view> names;
  for (const Node* object : {base, &ours, &theirs}) {
    if (!object) continue;
    for (const auto& field : object->fields()) names.push_back(field.name());
  }
  // unique() removes neighbours only, so the sort has to come first. It also fixes the member
  // order of the result: z, a comes out as a, z.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<std::string_view> names_of[3];
  std::vector<View> values_of[3];
  for (std::string_view name : names) {
    const Merged member = merge(value::object_path(path, name), base ? base->get(name) : nullptr, ours.get(name),
                                theirs.get(name));
    const Slot* slots[3] = {&member.ours, &member.theirs, &member.base};
    // Index 0 is ours, 1 theirs and 2 base, here and in the result below. An absent slot adds
    // neither name nor value, which keeps the two lists of a view in step.
    for (int v = 0; v < 3; ++v) {
      if (!*slots[v]) continue;
      names_of[v].push_back(name);
      values_of[v].push_back(**slots[v]);
    }
  }
  return Merged{tm_built(true, std::move(names_of[0]), std::move(values_of[0])),
                tm_built(true, std::move(names_of[1]), std::move(values_of[1])),
                tm_built(true, std::move(names_of[2]), std::move(values_of[2]))};
}

// Merges arrays whose items are matched by identifier: it places the identifiers, settles one
// order for all views, then merges the items in that order. It gives none before merging an item,
// so a failure here adds no conflicts.
std::optional<MergedItems> Merger::merge_keyed(const std::string& path, std::string_view key, Items base, Items ours,
                                               Items theirs) {
  auto base_ids = tm_unchecked_ids(base, key);
  auto ours_ids = tm_unchecked_ids(ours, key);
  auto theirs_ids = tm_unchecked_ids(theirs, key);
  if (!base_ids || !ours_ids || !theirs_ids) return std::nullopt;
  // One table of places; an identifier placed twice on one side repeats there.
  tm_PlaceTable places;
  // The keys are views into the three identifier lists, which therefore must stay unchanged until
  // the items are merged.
  places.reserve(std::max({base_ids->size(), ours_ids->size(), theirs_ids->size()}) + 64);
  const auto place = [&](const std::vector<std::string>& ids, std::size_t tm_Places::*side) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      std::size_t& at = places[ids[i]].*side;
      // A place already filled means that the identifier repeats on this side, so items could not
      // be matched one to one.
      if (at != NO_PLACE) return false;
      at = i;
    }
    return true;
  };
  if (!place(*base_ids, &tm_Places::base) || !place(*ours_ids, &tm_Places::ours) ||
      !place(*theirs_ids, &tm_Places::theirs))
    return std::nullopt;
  const auto in_base = [](const tm_Places& p) { return p.base; };
  const auto in_ours = [](const tm_Places& p) { return p.ours; };
  const auto in_theirs = [](const tm_Places& p) { return p.theirs; };
  // If one side reordered, its order is followed. If both did, they must agree on the items they
  // share: ours 2, 1, 3 against theirs 3, 2, 1 has places 1, 2, 0 and gives up.
  const bool ours_reordered = tm_order_differs(*ours_ids, places, in_base);
  const bool theirs_reordered = tm_order_differs(*theirs_ids, places, in_base);
  if (ours_reordered && theirs_reordered && tm_order_differs(*ours_ids, places, in_theirs)) return std::nullopt;
  const bool theirs_first = theirs_reordered && !ours_reordered;
  const std::vector<std::string>& primary = theirs_first ? *theirs_ids : *ours_ids;
  const std::vector<std::string>& secondary = theirs_first ? *ours_ids : *theirs_ids;

  // Identifiers missing from the primary side are hung on the one before them in the secondary
  // side. With primary 1, 2, 3 and secondary 1, 2, 3, 9, 10, 9 follows 3 and 10 follows 9, so both
  // land after 3 in order.
  std::unordered_map<std::string_view, std::vector<std::string_view>> followers;
  std::vector<std::string_view> leading;
  for (std::size_t i = 0; i < secondary.size(); ++i) {
    const tm_Places& at = places.find(secondary[i])->second;
    if ((theirs_first ? in_theirs(at) : in_ours(at)) != NO_PLACE) continue;
    if (i == 0) leading.push_back(secondary[i]);
    else followers[secondary[i - 1]].push_back(secondary[i]);
  }
  std::vector<std::string_view> order;
  order.reserve(places.size());
  // Recursion carries along chains of added items. The lambda takes itself as an argument because
  // it has no name to call inside its own body.
  auto emit = [&](auto& self, std::string_view id) -> void {
    order.push_back(id);
    if (followers.empty()) return;
    if (auto found = followers.find(id); found != followers.end())
      for (std::string_view next : found->second) self(self, next);
  };
  for (std::string_view id : leading) emit(emit, id);
  for (const std::string& id : primary) emit(emit, id);

  auto node = [](Items items, std::size_t at) -> const Node* { return at == NO_PLACE ? nullptr : &items[at]; };
  MergedItems items;
  // An identifier found in the base alone is not in the order, so an item that both sides deleted
  // is left out. The path names the item by identifier, as in $[id=2], and stays the same when
  // items move.
  for (std::string_view id : order) {
    std::string item_path = path;
    item_path += '[';
    item_path += value::selector(key);
    item_path += '=';
    item_path += value::selector(id);
    item_path += ']';
    const tm_Places& at = places.find(id)->second;
    // An item that one side deleted and the other left alone merges to absent slots, and push()
    // drops it from each view.
    items.push(merge(item_path, node(base, at.base), node(ours, at.ours), node(theirs, at.theirs)));
  }
  return items;
}

// Merges arrays without a usable key. Each side is diffed against the base, and the two edit lists
// are then walked together along the base. It can give none after nested merges have listed
// conflicts, so the caller has to restore the list.
std::optional<MergedItems> Merger::merge_sequences(const std::string& path, Items base, Items ours, Items theirs) {
  std::vector<tm_ItemEdit> ours_edits, theirs_edits;
  {
    // The identity texts can be as large as the items: they are freed before the items merge, so
    // nested arrays never hold their parents' texts too.
    std::unordered_map<std::string, sequence_diff::Identity> numbers;
    auto number = [&](Items items) {
      std::vector<sequence_diff::Identity> out;
      out.reserve(items.size());
      for (const Node& item : items) {
        // One map serves all three arrays, so equal texts get equal numbers. Base [1,3] becomes 0,
        // 1 and ours [1,2,3] becomes 0, 2, 1. The size is read before the insertion, which makes
        // it the next free number.
        const auto [at, added] =
            numbers.try_emplace(write_identity(item), static_cast<sequence_diff::Identity>(numbers.size()));
        out.push_back(at->second);
      }
      return out;
    };
    const auto base_numbers = number(base);
    const auto ours_numbers = number(ours);
    const auto theirs_numbers = number(theirs);
    numbers = {};
    ours_edits = tm_item_edits(base_numbers, ours_numbers);
    theirs_edits = tm_item_edits(base_numbers, theirs_numbers);
  }

  MergedItems items;
  auto push_agreed = [&](const Node* node) { items.push(Merged::agreed(tm_ref(node))); };
  // p is the first base item not yet dealt with; io and it are the next unused edits of ours and
  // theirs.
  std::size_t p = 0, io = 0, it = 0;
  while (true) {
    const bool has_ours = io < ours_edits.size();
    const bool has_theirs = it < theirs_edits.size();
    if (!has_ours && !has_theirs) {
      for (; p < base.size(); ++p) push_agreed(&base[p]);
      break;
    }
    const std::size_t next = !has_ours     ? theirs_edits[it].base_start
                             : !has_theirs ? ours_edits[io].base_start
                                           : std::min(ours_edits[io].base_start, theirs_edits[it].base_start);
    for (; p < next; ++p) push_agreed(&base[p]);
    // An edit clear of the other side's next one is taken as agreed. Equal starts count as
    // overlapping, so with edits left on both sides the strict comparison below always finds the
    // earlier one.
    if (!has_ours || !has_theirs || !tm_edits_overlap(ours_edits[io], theirs_edits[it])) {
      const bool take_ours = has_ours && (!has_theirs || ours_edits[io].base_start < theirs_edits[it].base_start);
      const tm_ItemEdit& e = take_ours ? ours_edits[io] : theirs_edits[it];
      const Items side = take_ours ? ours : theirs;
      for (std::size_t i = e.side_start; i < e.side_end; ++i) push_agreed(&side[i]);
      // Skips the base items that the edit replaced or deleted. A deletion pushed nothing above.
      p = e.base_end;
      if (take_ours) ++io;
      else ++it;
      continue;
    }
    std::size_t start = std::min(ours_edits[io].base_start, theirs_edits[it].base_start);
    std::size_t end = std::max(ours_edits[io].base_end, theirs_edits[it].base_end);
    const std::size_t ours_first = io, theirs_first = it;
    ++io;
    ++it;
    // Widens the range until neither side has an edit reaching into it. With ours [0, 2) and
    // theirs [1, 4) the range is [0, 4); a further ours edit [3, 5) moves its end to 5, so theirs
    // has to be looked at again.
    for (bool grew = true; grew;) {
      grew = false;
      for (auto [edits, index] : {std::pair{&ours_edits, &io}, std::pair{&theirs_edits, &it}}) {
        while (*index < edits->size()) {
          const tm_ItemEdit& e = (*edits)[*index];
          // An empty range comes from insertions at one point, where no start can be below end, so
          // edits starting at that same point are let in separately.
          if (!(e.base_start < end || (start == end && e.base_start == start))) break;
          end = std::max(end, e.base_end);
          ++*index;
          grew = true;
        }
      }
    }
    const auto ours_version =
        tm_apply(base, start, end, std::span(ours_edits).subspan(ours_first, io - ours_first), ours);
    const auto theirs_version =
        tm_apply(base, start, end, std::span(theirs_edits).subspan(theirs_first, it - theirs_first), theirs);
    std::vector<const Node*> base_version;
    for (std::size_t i = start; i < end; ++i) base_version.push_back(&base[i]);
    // Applies the rules of merge() to the whole run. An edit may still equal the base here, as
    // when an object only had its members reordered.
    if (tm_same_items(ours_version, theirs_version) || tm_same_items(theirs_version, base_version)) {
      for (const Node* n : ours_version) push_agreed(n);
    } else if (tm_same_items(ours_version, base_version)) {
      for (const Node* n : theirs_version) push_agreed(n);
    } else if (ours_version.size() == base_version.size() && theirs_version.size() == base_version.size()) {
      // Runs of equal length are paired by position and merged inside. The path uses the index in
      // the base, which can differ from the index in the merged array.
      for (std::size_t k = 0; k < base_version.size(); ++k)
        items.push(merge(value::item_path(path, start + k), base_version[k], ours_version[k], theirs_version[k]));
    } else {
      // With unequal lengths the items cannot be paired. Base [1,2,3] with ours [1,3] and theirs
      // [1,5,3] leaves nothing against 5 for base item 2, so the whole array conflicts.
      return std::nullopt;
    }
    p = end;
  }
  return items;
}

}  // namespace quorvel::comparison::data_merge
