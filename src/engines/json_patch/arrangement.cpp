/*
 * Works out how a patch changes one left array, both as slots naming the item at each place and as
 * Remove, Move and Add steps. arrange picks the items to remove and add, takes out the removals,
 * pairs left with right items, orders the pairs and puts in the additions. Each step's positions
 * refer to the array as the steps before it left it, so steps and slots must change together and
 * the phases cannot be swapped.
 */
#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "engines/json_patch/writer.hpp"
#include "engines/structured/arrays.hpp"
#include "engines/structured/paths.hpp"
#include "engines/structured/text_index.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::json_patch {

namespace {

constexpr auto IGNORED_ADDED = "{} is ignored, but the patch adds it so that the array items after it keep their positions";
constexpr auto REVIEWED_LEFT_OUT =
    "{} is marked reviewed but left out, as the array changes it depends on are not marked reviewed";
constexpr auto IGNORED_REMOVED =
    "{} is ignored, but the patch removes it so that it does not move into the place of a removed item";

// The largest index stands for no index. In the keyed additions it also names the group that has
// no kept item before it.
constexpr std::size_t none = static_cast<std::size_t>(-1);

std::string item_path(const ArrayPlan& plan, std::size_t index) { return value::item_path(plan.path, index); }

// The removals and additions an array's patch makes.
struct Changes {
  std::vector<std::size_t> removed;  // left indexes, ascending
  std::vector<std::size_t> added;    // right indexes, ascending
};

// Gives the values of a longest increasing subsequence, last one first; these items can stay while
// the others move. For targets 1, 2, 0 the tails end up as indexes 2, 1, and following previous
// from index 1 yields the values 2, 1, so only the item with target 0 moves.
std::vector<std::size_t> lis_members(const std::vector<std::size_t>& targets) {
  // Patience method: tails hold, per length, the index of the smallest last target.
  std::vector<std::size_t> tails;
  std::vector<std::size_t> previous(targets.size(), none);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto at = std::lower_bound(tails.begin(), tails.end(), targets[i],
                                     [&](std::size_t tail, std::size_t target) { return targets[tail] < target; });
    if (at != tails.begin()) previous[i] = *(at - 1);
    if (at == tails.end()) tails.push_back(i);
    else *at = i;
  }
  std::vector<std::size_t> kept;
  for (std::size_t i = tails.empty() ? none : tails.back(); i != none; i = previous[i]) kept.push_back(targets[i]);
  return kept;
}

std::size_t position_of_left(const std::vector<Slot>& slots, std::size_t left_index) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].right && slots[i].index == left_index) return i;
  }
  return none;
}

// The place in to is counted after the item has been taken out, the same way a JSON Patch move
// counts its target.
void move_slot(std::vector<Slot>& slots, std::size_t from, std::size_t to) {
  const Slot slot = slots[from];
  slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(from));
  slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(to), slot);
}

}  // namespace

// The slots are filled in either way; steps stay unset when they are not wanted or the moves would
// cost too much. A list that is set but empty is different and means that the array needs no
// change.
Arrangement Writer::arrange(const ArrayPlan& plan, std::span<const value::Node> left, std::span<const value::Node> right,
                            bool steps_wanted) {
  Arrangement result;
  // Fields in order: kind, source position for Move, the position acted on, and right index for
  // Add; those without a use are 0.
  std::vector<ArrayStep> steps;
  const bool plain = !plan.key && !plan.unordered && !plan.shifted;

  // 1. Which items go and which come.
  Changes changes;
  if (plain) {
    static const std::set<std::size_t> nothing_held;
    const auto held_entry = held_.find(plan.path);
    const std::set<std::size_t>& held = held_entry != held_.end() ? held_entry->second : nothing_held;
    const bool all_objects =
        !right.empty() && std::ranges::all_of(right, [](const value::Node& item) { return item.is_object(); });
    if (right.size() >= left.size()) {
      // Appended items keep their positions only without a gap, so one cut decides: the tail
      // before it is added, the rest left out. The first held item ends it; otherwise objects are
      // all added, and other items up to the last planned one. With 1 left and 3 right strings and
      // item 2 planned, item 1 comes along with a note; if item 1 is held, nothing is added.
      std::size_t cut;
      if (const auto first_held = held.lower_bound(left.size()); first_held != held.end()) cut = *first_held;
      else if (all_objects) cut = right.size();
      else cut = plan.added.empty() ? left.size() : *plan.added.rbegin() + 1;
      for (std::size_t i = left.size(); i < right.size(); ++i) {
        if (i < cut) {
          changes.added.push_back(i);
          if (!plan.added.contains(i) && !held.contains(i)) note(fmt::format(IGNORED_ADDED, item_path(plan, i)));
        } else if (plan.added.contains(i)) {
          note(fmt::format(REVIEWED_LEFT_OUT, item_path(plan, i)));
        }
      }
    } else {
      std::size_t cut = left.size();
      if (all_objects) {
        cut = right.size();
      } else {
        for (std::size_t i = right.size(); i < left.size(); ++i) {
          if (plan.removed.contains(i) || held.contains(i)) {
            cut = i;
            break;
          }
        }
      }
      // Held items must stay, and so must everything before them. With 5 left and 1 right strings,
      // 2 and 4 planned and 3 held, the loop stops at 2 and this raises the cut to 4: only 4 goes,
      // and 2 is noted as left out.
      if (const auto held_beyond = held.lower_bound(right.size()); held_beyond != held.end())
        cut = std::max(cut, *held.rbegin() + 1);
      for (std::size_t i = right.size(); i < left.size(); ++i) {
        if (i < cut) {
          if (plan.removed.contains(i)) note(fmt::format(REVIEWED_LEFT_OUT, item_path(plan, i)));
        } else {
          changes.removed.push_back(i);
          if (!plan.removed.contains(i) && !held.contains(i)) note(fmt::format(IGNORED_REMOVED, item_path(plan, i)));
        }
      }
    }
  } else {
    changes.removed.assign(plan.removed.begin(), plan.removed.end());
    changes.added.assign(plan.added.begin(), plan.added.end());
  }

  // 2. Removals, from the highest index down, so that each index is its position.
  std::vector<Slot>& slots = result.slots;
  slots.reserve(left.size() + changes.added.size());
  for (std::size_t i = 0; i < left.size(); ++i) slots.push_back({false, i});
  for (auto it = changes.removed.rbegin(); it != changes.removed.rend(); ++it) {
    // An index past the end is passed over, as erasing there would be undefined; the lower ones
    // may still be valid.
    if (*it >= slots.size()) continue;
    steps.push_back({ArrayStep::Kind::Remove, 0, *it, 0});
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(*it));
  }

  // 3. Which left item stands for which right item.
  std::vector<std::size_t> pair_of(left.size(), none);
  if (plan.key) {
    const auto spelling_of = [&](const value::Node& item) -> std::optional<std::string> {
      const value::Node* member = item.is_object() ? item.get(*plan.key) : nullptr;
      if (member == nullptr) return std::nullopt;
      return structured::key_spelling(*member);
    };
    // Items without the key are left out, so a hit in right_spellings is not itself a right index;
    // right_positions turns it into one.
    structured::TextList right_spellings;
    std::vector<std::size_t> right_positions;
    right_spellings.reserve(right.size());
    right_positions.reserve(right.size());
    for (std::size_t r = 0; r < right.size(); ++r) {
      auto spelling = spelling_of(right[r]);
      if (!spelling) continue;
      right_spellings.push_back(*spelling);
      right_positions.push_back(r);
    }
    // A key held twice on the right stands for its last item.
    const structured::TextIndex by_key(right_spellings, structured::TextIndex::Repeats::KeepLast);
    for (std::size_t l = 0; l < left.size(); ++l) {
      const auto spelling = spelling_of(left[l]);
      if (!spelling) continue;
      if (const auto found = by_key.find(*spelling, right_spellings)) pair_of[l] = right_positions[*found];
    }
  } else if (plan.reordered) {
    // Equal items pair first with first: for x, x on both sides 0 goes with 0 and 1 with 1, so
    // that they do not cross and cause moves.
    std::unordered_map<std::string, std::deque<std::size_t>> queues;
    for (std::size_t l = 0; l < left.size(); ++l) queues[structured::canonical_spelling(left[l], numbers_)].push_back(l);
    for (std::size_t r = 0; r < right.size(); ++r) {
      const auto queue = queues.find(structured::canonical_spelling(right[r], numbers_));
      if (queue == queues.end() || queue->second.empty()) continue;
      pair_of[queue->second.front()] = r;
      queue->second.pop_front();
    }
  }
  const auto paired = [&](const Slot& slot) { return !slot.right && pair_of[slot.index] != none; };

  // 4. Order of the kept items.
  bool gave_up = false;
  if (plan.reordered) {
    std::vector<std::size_t> targets;
    for (const Slot& slot : slots) {
      if (paired(slot)) targets.push_back(pair_of[slot.index]);
    }
    bool ordered = false;
    if (steps_wanted) {
      const std::vector<std::size_t> kept = lis_members(targets);
      const std::size_t moving = targets.size() - kept.size();
      // Each move searches and shifts the list, hence moves times slots as the cost. Dividing
      // first avoids forming a product that could overflow.
      const bool too_costly = slots.size() != 0 && moving > move_cost_limit / slots.size();
      if (too_costly || moving * slots.size() > move_cost_limit) {
        gave_up = true;
      } else {
        std::unordered_map<std::size_t, std::size_t> left_of_target;
        for (const Slot& slot : slots) {
          if (paired(slot)) left_of_target.emplace(pair_of[slot.index], slot.index);
        }
        const std::set<std::size_t> staying(kept.begin(), kept.end());
        std::vector<std::size_t> sorted = targets;
        std::ranges::sort(sorted);
        // Going through the right order, each moving item is put straight after its predecessor,
        // which already has its place; the first goes to the front.
        for (std::size_t j = 0; j < sorted.size(); ++j) {
          if (staying.contains(sorted[j])) continue;
          const std::size_t from = position_of_left(slots, left_of_target[sorted[j]]);
          std::size_t destination = 0;
          if (j != 0) {
            const std::size_t before = position_of_left(slots, left_of_target[sorted[j - 1]]);
            // The predecessor was found with the item still in the list. If the item stood ahead
            // of it, taking the item out moves the predecessor down by one: putting a behind c in
            // a, b, c goes from 0 to 2, not 3.
            destination = from < before ? before : before + 1;
          }
          if (from == destination) continue;
          move_slot(slots, from, destination);
          steps.push_back({ArrayStep::Kind::Move, from, destination, 0});
        }
        ordered = true;
      }
    }
    if (!ordered) {
      // The paired items take the places they already hold, in right order.
      std::vector<std::size_t> places;
      std::vector<Slot> moving_slots;
      for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!paired(slots[i])) continue;
        places.push_back(i);
        moving_slots.push_back(slots[i]);
      }
      // Unpaired items stay where they are: with A meant for 1, u unpaired and B meant for 0, the
      // list A, u, B becomes B, u, A.
      std::ranges::stable_sort(moving_slots, {}, [&](const Slot& slot) { return pair_of[slot.index]; });
      for (std::size_t k = 0; k < places.size(); ++k) slots[places[k]] = moving_slots[k];
    }
  }

  // 5. Additions.
  if (plan.key) {
    std::vector<std::size_t> kept_targets;
    for (const Slot& slot : slots) {
      if (paired(slot)) kept_targets.push_back(pair_of[slot.index]);
    }
    std::ranges::sort(kept_targets);
    std::map<std::size_t, std::vector<std::size_t>> groups;  // right index of the kept item before, or none
    for (const std::size_t r : changes.added) {
      // The kept item with the largest right index below r becomes the anchor: with 1 and 3 kept,
      // addition 2 goes after 1 and addition 0 into the group none.
      const auto after = std::lower_bound(kept_targets.begin(), kept_targets.end(), r);
      groups[after == kept_targets.begin() ? none : *(after - 1)].push_back(r);
    }
    std::vector<Slot> rebuilt;
    rebuilt.reserve(slots.size() + changes.added.size());
    const auto emit = [&](std::size_t anchor) {
      const auto group = groups.find(anchor);
      if (group == groups.end()) return;
      for (const std::size_t r : group->second) {
        // rebuilt holds all that comes before this place in its final form, so its size is the
        // position at the time of this step.
        steps.push_back({ArrayStep::Kind::Add, 0, rebuilt.size(), r});
        rebuilt.push_back({true, r});
      }
      groups.erase(group);
    };
    emit(none);
    for (const Slot& slot : slots) {
      rebuilt.push_back(slot);
      if (paired(slot)) emit(pair_of[slot.index]);
    }
    slots = std::move(rebuilt);
  } else if (plan.unordered) {
    for (const std::size_t r : changes.added) {
      // The right index is used as far as the list reaches: into 2 slots, additions 1 and 5 go to
      // 1 and then 3.
      const std::size_t at = std::min(r, slots.size());
      steps.push_back({ArrayStep::Kind::Add, 0, at, r});
      slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(at), Slot{true, r});
    }
  } else if (plan.shifted) {
    std::vector<std::pair<std::size_t, std::size_t>> anchored;
    for (const std::size_t r : changes.added) {
      const auto anchor = plan.anchors.find(r);
      anchored.emplace_back(anchor != plan.anchors.end() ? anchor->second : left.size(), r);
    }
    // Sorting by anchor, then right index, lets one cursor run forward only and keeps additions
    // with the same anchor in right order. An addition without an anchor got left.size(), which
    // puts it at the end.
    std::ranges::sort(anchored);
    std::size_t cursor = 0;
    for (const auto& [anchor, r] : anchored) {
      while (cursor < slots.size() && (slots[cursor].right || slots[cursor].index < anchor)) ++cursor;
      steps.push_back({ArrayStep::Kind::Add, 0, cursor, r});
      slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(cursor), Slot{true, r});
      ++cursor;
    }
  } else {
    for (const std::size_t r : changes.added) {
      // The added items start at left.size() without a gap and nothing was removed, so r lands at
      // position r.
      steps.push_back({ArrayStep::Kind::Add, 0, slots.size(), r});
      slots.push_back({true, r});
    }
  }

  // After giving up, the list lacks the moves and would build a wrong array, so it is dropped; the
  // slots are still complete.
  if (steps_wanted && !gave_up) result.steps = std::move(steps);
  return result;
}

}  // namespace quorvel::comparison::json_patch
