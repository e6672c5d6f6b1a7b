/*
 * Pairs the lines of two sides without regard to their order. Equal texts are paired first through
 * a hash map of queues; under a tolerance, left lines still without a partner are grouped with the
 * untaken right lines of the same wording. GroupPairing then handles one group at a time, by a
 * full matching of lines with several numbers while the shared budget allows, otherwise by a walk
 * over sorted lines. If that walk leaves lines with several numbers unpaired, a search in a grid
 * of cells follows and PAIRING_CUT_SHORT is set.
 */
#include "core/text_numbers/unordered.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "core/text_numbers/matching.hpp"

namespace quorvel::comparison::text_numbers {

namespace {

// Spreads the lines of a crowded cell over its entries.
constexpr std::uint64_t SCAN_START_FACTOR = 2'654'435'761;
// Keeps the cast to a 64-bit integer in range and leaves room to step one cell further in any
// direction.
constexpr double CELL_LIMIT = 2305843009213693952.0;  // 2^61

// Right lines with one text, handed out from the front, so each is used once and duplicates pair
// in order.
struct LineQueue {
  std::vector<std::size_t> positions;
  std::size_t front = 0;
};

// Both lists hold positions in the full spans, not within the group.
struct Group {
  std::vector<std::size_t> left;
  std::vector<std::size_t> right;
};

using PairList = std::vector<std::pair<std::size_t, std::size_t>>;

struct CellKey {
  std::int64_t first = 0;
  std::int64_t second = 0;
  friend bool operator==(const CellKey&, const CellKey&) = default;
};

struct CellKeyHash {
  std::size_t operator()(const CellKey& key) const noexcept {
    const auto a = static_cast<std::uint64_t>(key.first);
    const auto b = static_cast<std::uint64_t>(key.second);
    return std::hash<std::uint64_t>{}(a * 0x9E3779B97F4A7C15ULL ^ (b + 0x632BE59BD9B4E019ULL + (a << 6) + (a >> 2)));
  }
};

// One object must serve all groups of a call, because budget_ carries over from one group to the
// next.
class GroupPairing {
 public:
  GroupPairing(std::span<const UnorderedLine> left, std::span<const UnorderedLine> right, double tolerance,
               const UnorderedLimits& limits)
      : left_(left), right_(right), tolerance_(tolerance), limits_(limits), budget_(limits.pair_budget) {}

  // The pairs (left position, right position) of one group's lines.
  PairList pair(Group group) {
    const bool several_numbers = std::any_of(group.left.begin(), group.left.end(),
                                             [&](std::size_t i) { return left_[i].numbers.size() >= 2; });
    std::uint64_t line_pairs = 0;
    // An overflowing product makes the builtin return true, which counts as too many pairs. 40
    // lines on each side make 1,600 pairs, tested in full only when both limits allow that many.
    if (several_numbers && !__builtin_mul_overflow(group.left.size(), group.right.size(), &line_pairs) &&
        line_pairs <= std::min(budget_, limits_.group_pairs)) {
      budget_ -= line_pairs;
      return full_matching(group);
    }
    sort_by_numbers(group.left, left_);
    sort_by_numbers(group.right, right_);
    PairList merged = merge_walk(group);
    // A pairing that uses up the smaller side cannot grow, so the near pairing is skipped.
    if (!several_numbers || merged.size() == std::min(group.left.size(), group.right.size())) return merged;
    PAIRING_CUT_SHORT = true;
    PairList near = near_pairing(group);
    return near.size() > merged.size() ? std::move(near) : std::move(merged);
  }

 private:
  bool alike(std::size_t i, std::size_t j) const {
    return lines_alike({left_[i].wording, left_[i].numbers}, {right_[j].wording, right_[j].numbers}, tolerance_);
  }

  // Translates the matching back: partners[y] is a left index within the group, and both indexes
  // are mapped to line positions.
  PairList matched_pairs(const Group& group, const CandidateLists& candidates) const {
    const auto partners = matching(candidates, group.right.size());
    PairList pairs;
    for (std::size_t y = 0; y < partners.size(); ++y) {
      if (partners[y]) pairs.emplace_back(group.left[*partners[y]], group.right[y]);
    }
    return pairs;
  }

  PairList full_matching(const Group& group) const {
    CandidateLists candidates(group.left.size());
    for (std::size_t x = 0; x < group.left.size(); ++x) {
      for (std::uint32_t y = 0; y < group.right.size(); ++y) {
        if (alike(group.left[x], group.right[y])) candidates[x].push_back(y);
      }
    }
    return matched_pairs(group, candidates);
  }

  static void sort_by_numbers(std::vector<std::size_t>& positions, std::span<const UnorderedLine> lines) {
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
      return order_by_numbers(lines[a].numbers, lines[b].numbers) < 0;
    });
  }

  // Pairs the two front lines if they are alike, otherwise passes over one of them for good. Left
  // 10 against right 10.5 and 11 under a tolerance of 1 takes 10.5 at once. With several numbers
  // per line, a passed line may have had a partner further on.
  PairList merge_walk(const Group& group) const {
    PairList pairs;
    std::size_t x = 0;
    std::size_t y = 0;
    while (x < group.left.size() && y < group.right.size()) {
      const std::size_t i = group.left[x];
      const std::size_t j = group.right[y];
      if (alike(i, j)) {
        pairs.emplace_back(i, j);
        ++x;
        ++y;
      } else if (order_by_numbers(left_[i].numbers, right_[j].numbers) >= 0) {
        ++y;
      } else {
        ++x;
      }
    }
    return pairs;
  }

  // A right line can have fewer numbers than the left lines when the mark byte stood in its own
  // text, so a missing place reads as 0.
  static double number_at(const UnorderedLine& line, std::size_t place) {
    return place < line.numbers.size() ? line.numbers[place].value : 0.0;
  }

  // The two number places whose values spread widest over the group.
  std::pair<std::size_t, std::size_t> widest_places(const Group& group, std::size_t places) const {
    std::vector<double> spreads(places);
    for (std::size_t p = 0; p < places; ++p) {
      double low = number_at(left_[group.left.front()], p);
      double high = low;
      auto widen = [&](const UnorderedLine& line) {
        const double v = number_at(line, p);
        low = std::min(low, v);
        high = std::max(high, v);
      };
      for (std::size_t i : group.left) widen(left_[i]);
      for (std::size_t j : group.right) widen(right_[j]);
      spreads[p] = high - low;
    }
    std::vector<std::size_t> order(places);
    for (std::size_t p = 0; p < places; ++p) order[p] = p;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return total_order(spreads[a], spreads[b]) > 0; });
    return {order[0], places > 1 ? order[1] : order[0]};
  }

  // Floors to a grid as wide as the tolerance: at 2.5, 4.9 falls in cell 1 and 5.1 in cell 2,
  // which is why neighbouring cells are searched too. At a tolerance of 0 the bits of the value
  // are the cell.
  std::int64_t cell(double v) const noexcept {
    if (tolerance_ > 0) return static_cast<std::int64_t>(std::clamp(std::floor(v / tolerance_), -CELL_LIMIT, CELL_LIMIT));
    return std::bit_cast<std::int64_t>(v);
  }

  PairList near_pairing(const Group& group) const {
    std::size_t places = left_[group.left.front()].numbers.size();
    for (std::size_t i : group.left) places = std::min(places, left_[i].numbers.size());
    if (places == 0) return {};
    // Places with a wide spread tend to scatter the lines over more cells, which keeps the lists
    // to scan short.
    const auto [p1, p2] = widest_places(group, places);
    auto key_of = [&](const UnorderedLine& line) { return CellKey{cell(number_at(line, p1)), cell(number_at(line, p2))}; };
    std::unordered_map<CellKey, std::vector<std::uint32_t>, CellKeyHash> index;
    for (std::uint32_t y = 0; y < group.right.size(); ++y) index[key_of(right_[group.right[y]])].push_back(y);

    static constexpr std::array<std::pair<int, int>, 9> offsets{
        {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};
    // Cells made from bits have no meaningful neighbours, so at a tolerance of 0 only the line's
    // own cell is searched.
    const std::size_t offset_count = tolerance_ > 0 ? offsets.size() : 1;
    CandidateLists candidates(group.left.size());
    std::uint64_t examined = 0;
    for (std::size_t x = 0; x < group.left.size(); ++x) {
      // Checked between left lines, so one line may run over the limit, and a limit of 0 still
      // lets the first line search.
      if (examined > limits_.examined_per_group) break;
      const std::size_t i = group.left[x];
      const CellKey key = key_of(left_[i]);
      for (std::size_t o = 0; o < offset_count; ++o) {
        const auto found = index.find({key.first + offsets[o].first, key.second + offsets[o].second});
        if (found == index.end()) continue;
        const std::vector<std::uint32_t>& entries = found->second;
        // A cell in the index has at least one entry, so the remainder is defined. A start that
        // depends on i lets left lines examine different entries of a cell longer than
        // examined_per_cell.
        const std::size_t start = static_cast<std::size_t>(static_cast<std::uint64_t>(i) * SCAN_START_FACTOR % entries.size());
        const std::size_t count = std::min<std::uint64_t>(entries.size(), limits_.examined_per_cell);
        for (std::size_t e = 0; e < count; ++e) {
          const std::uint32_t y = entries[(start + e) % entries.size()];
          ++examined;
          if (alike(i, group.right[y])) candidates[x].push_back(y);
        }
      }
    }
    return matched_pairs(group, candidates);
  }

  std::span<const UnorderedLine> left_;
  std::span<const UnorderedLine> right_;
  double tolerance_;
  const UnorderedLimits& limits_;
  std::uint64_t budget_;
};

}  // namespace

std::vector<Partner> unordered_partners(std::span<const UnorderedLine> left, std::span<const UnorderedLine> right,
                                        std::optional<double> tolerance, const UnorderedLimits& limits) {
  // Reset before the early return, so an exact pairing does not inherit the flag of an earlier
  // call.
  PAIRING_CUT_SHORT = false;
  std::vector<Partner> partners(left.size());
  std::vector<bool> taken(right.size(), false);
  // Under a tolerance, lines with numbers are left to the pairing by wording.
  auto exact_only = [&](const UnorderedLine& line) { return !tolerance || line.numbers.empty(); };

  std::unordered_map<std::string_view, LineQueue> by_text;
  by_text.reserve(right.size());
  for (std::size_t j = 0; j < right.size(); ++j) {
    if (exact_only(right[j])) by_text[right[j].text].positions.push_back(j);
  }
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!exact_only(left[i])) continue;
    const auto found = by_text.find(left[i].text);
    if (found == by_text.end() || found->second.front == found->second.positions.size()) continue;
    const std::size_t j = found->second.positions[found->second.front++];
    partners[i] = {PartnerKind::Exact, j};
    taken[j] = true;
  }
  if (!tolerance) return partners;

  // Groups by wording, in the order of their first left line.
  std::unordered_map<std::string_view, std::size_t> group_of;
  std::vector<Group> groups;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (partners[i].kind != PartnerKind::None) continue;
    const auto [slot, added] = group_of.try_emplace(left[i].wording, groups.size());
    if (added) groups.emplace_back();
    groups[slot->second].left.push_back(i);
  }
  for (std::size_t j = 0; j < right.size(); ++j) {
    if (taken[j]) continue;
    // A right line whose wording has no group cannot pair and is left out.
    if (const auto found = group_of.find(right[j].wording); found != group_of.end()) groups[found->second].right.push_back(j);
  }
  GroupPairing pairing(left, right, *tolerance, limits);
  // Groups run in the order of their first left line, so earlier ones get first call on the shared
  // budget.
  for (Group& group : groups) {
    if (group.right.empty()) continue;
    for (const auto& [i, j] : pairing.pair(std::move(group))) partners[i] = {PartnerKind::WithinTolerance, j};
  }
  return partners;
}

}  // namespace quorvel::comparison::text_numbers
