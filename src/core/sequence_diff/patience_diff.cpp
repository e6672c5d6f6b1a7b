#include "core/sequence_diff/patience_diff.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "core/sequence_diff/edit_search.hpp"
#include "core/sequence_diff/intern.hpp"
#include "core/sequence_diff/internal/compaction.hpp"
#include "base/file_io/huge_pages.hpp"

namespace quorvel::comparison::sequence_diff {

namespace {

// Per identity, how often it occurs on each side, saturating at 2: the left count in the low two
// bits, the right count in the next two. A byte each keeps it small beside long lists.
std::vector<std::uint8_t> occurrences(std::span<const Identity> left, std::span<const Identity> right) {
  std::vector<std::uint8_t> marks(identity_count(left, right));
  for (Identity id : left)
    if ((marks[id] & 3) < 2) ++marks[id];
  for (Identity id : right)
    if ((marks[id] >> 2) < 2) marks[id] = static_cast<std::uint8_t>(marks[id] + 4);
  return marks;
}

constexpr std::uint8_t ONCE_ON_EACH_SIDE = 1 | (1 << 2);

// The anchors' positions on one side, found again as the anchor search asks for them in rising
// order, so that no list of them is kept.
class AnchorPositions {
 public:
  AnchorPositions(std::span<const Identity> ids, std::span<const std::uint8_t> marks) : ids_(ids), marks_(marks) {}

  // The position of anchor `k`; k rises from call to call.
  std::size_t operator()(std::size_t k) {
    for (;; ++at_) {
      if (marks_[ids_[at_]] != ONCE_ON_EACH_SIDE) continue;
      if (seen_++ == k) return at_++;
    }
  }

 private:
  std::span<const Identity> ids_;
  std::span<const std::uint8_t> marks_;
  std::size_t at_ = 0;
  std::size_t seen_ = 0;
};

// Receives the matched anchors of the anchor search and searches the full sequences up to each.
class PatienceHook final : public EditSink {
 public:
  PatienceHook(internal::CollectingSink& collector, IdentitySearch& full, std::span<const Identity> left,
               std::span<const Identity> right, std::span<const std::uint8_t> marks)
      : collector_(collector), full_(full), left_(left), right_(right), left_anchors_(left, marks),
        right_anchors_(right, marks) {}

  // Only equal runs of anchors reach the result; unmatched anchors are ordinary items.
  void push(const EditOperation& operation) override {
    if (operation.kind != EditKind::Equal) return;
    for (std::size_t i = 0; i < operation.left_length; ++i) {
      const std::size_t left_target = left_anchors_(operation.left_start + i);
      const std::size_t right_target = right_anchors_(operation.right_start + i);
      if (left_at < left_target && right_at < right_target) {
        const std::size_t run = internal::common_prefix(Identities{left_, right_}.from(left_at, right_at),
                                                        left_target - left_at, right_target - right_at);
        if (run > 0) {
          collector_.push(EditOperation::equal(left_at, right_at, run));
          left_at += run;
          right_at += run;
        }
      }
      full_.conquer(left_at, left_target, right_at, right_target, collector_);
      // The anchor itself is taken by the next forward run or the final search.
      left_at = left_target;
      right_at = right_target;
    }
  }

  std::size_t left_at = 0;
  std::size_t right_at = 0;

 private:
  internal::CollectingSink& collector_;
  IdentitySearch& full_;
  std::span<const Identity> left_;
  std::span<const Identity> right_;
  AnchorPositions left_anchors_;
  AnchorPositions right_anchors_;
};

// The identities of one side that occur once on each side, in order.
std::vector<Identity> anchor_ids(std::span<const Identity> ids, std::span<const std::uint8_t> marks) {
  std::vector<Identity> out;
  // Lists that mostly agree are mostly anchors: the room is touched once instead of growing.
  file_io::reserve_on_huge_pages(out, ids.size());
  for (Identity id : ids)
    if (marks[id] == ONCE_ON_EACH_SIDE) out.push_back(id);
  return out;
}

template <typename Key>
EditScript bounded_diff_of(std::span<const Key> left, std::span<const Key> right) {
  auto table = [&] {
    if constexpr (std::is_integral_v<Key>) {
      return NumberInternTable(left.size() + right.size());
    } else {
      return TextInternTable(left.size() + right.size());
    }
  }();
  const std::vector<Identity> left_ids = intern(left, table);
  const std::vector<Identity> right_ids = intern(right, table);
  return *patience_diff(left_ids, right_ids, never_cancel());
}

}  // namespace

std::size_t identity_count(std::span<const Identity> left, std::span<const Identity> right) noexcept {
  std::size_t size = 0;
  for (Identity id : left) size = std::max<std::size_t>(size, id + std::size_t{1});
  for (Identity id : right) size = std::max<std::size_t>(size, id + std::size_t{1});
  return size;
}

std::vector<std::uint32_t> value_counts(std::span<const Identity> ids, std::size_t size) {
  std::vector<std::uint32_t> counts;
  file_io::reserve_on_huge_pages(counts, size);
  counts.resize(size);
  for (Identity id : ids) {
    if (counts[id] != std::numeric_limits<std::uint32_t>::max()) ++counts[id];
  }
  return counts;
}

std::vector<std::size_t> positions_where(std::span<const Identity> ids, std::span<const std::uint32_t> left_counts,
                                         std::span<const std::uint32_t> right_counts) {
  std::vector<std::size_t> positions;
  // Most identities of lists that mostly agree are anchors: the room for all of them is touched
  // once instead of growing through copies.
  file_io::reserve_on_huge_pages(positions, ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (left_counts[ids[i]] == 1 && right_counts[ids[i]] == 1) positions.push_back(i);
  }
  return positions;
}

std::vector<PositionPair> unique_pairs(std::span<const Identity> left, std::span<const Identity> right) {
  const std::size_t size = identity_count(left, right);
  const std::vector<std::uint32_t> left_counts = value_counts(left, size);
  const std::vector<std::uint32_t> right_counts = value_counts(right, size);
  std::vector<std::uint32_t> right_position;
  file_io::reserve_on_huge_pages(right_position, size);
  right_position.resize(size);
  for (std::size_t j = 0; j < right.size(); ++j) right_position[right[j]] = static_cast<std::uint32_t>(j);
  std::vector<PositionPair> pairs;
  file_io::reserve_on_huge_pages(pairs, std::min(left.size(), right.size()));
  for (std::size_t i = 0; i < left.size(); ++i) {
    const Identity id = left[i];
    if (left_counts[id] == 1 && right_counts[id] == 1) pairs.emplace_back(static_cast<std::uint32_t>(i), right_position[id]);
  }
  return pairs;
}

std::vector<PositionPair> longest_rising_run(std::span<const PositionPair> pairs) {
  // Patience sorting: tails[k] is the pair that ends the best run of length k + 1 found so far,
  // and each pair links to the tail it was put after.
  constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> tails;
  // The right positions of the tails, searched without going through the pairs.
  std::vector<std::uint32_t> tail_rights;
  std::vector<std::uint32_t> link;
  file_io::reserve_on_huge_pages(link, pairs.size());
  link.resize(pairs.size(), none);
  for (std::uint32_t p = 0; p < pairs.size(); ++p) {
    const std::uint32_t right = pairs[p].second;
    // Sequences that mostly agree give rising pairs: most go at the end.
    const auto at = !tail_rights.empty() && tail_rights.back() < right
                        ? tail_rights.end()
                        : std::lower_bound(tail_rights.begin(), tail_rights.end(), right);
    const auto k = static_cast<std::size_t>(at - tail_rights.begin());
    if (k > 0) link[p] = tails[k - 1];
    if (k == tails.size()) {
      tails.push_back(p);
      tail_rights.push_back(right);
    } else {
      tails[k] = p;
      tail_rights[k] = right;
    }
  }
  std::vector<PositionPair> run(tails.size());
  std::uint32_t p = tails.empty() ? none : tails.back();
  for (std::size_t k = run.size(); k-- > 0; p = link[p]) run[k] = pairs[p];
  return run;
}

std::optional<EditScript> patience_diff(std::span<const Identity> left, std::span<const Identity> right,
                                        const CancelCheck& cancel) {
  const std::vector<std::uint8_t> marks = occurrences(left, right);
  const std::vector<Identity> left_anchor_ids = anchor_ids(left, marks);
  const std::vector<Identity> right_anchor_ids = anchor_ids(right, marks);

  IdentitySearch full(left, right, PATIENCE_STEP_BUDGET, cancel);
  internal::CollectingSink collector;
  // Each operation covers an item at least; a long script then grows without copies.
  file_io::reserve_on_huge_pages(collector.operations, left.size() + right.size());
  PatienceHook hook(collector, full, left, right, marks);
  IdentitySearch anchor_search(left_anchor_ids, right_anchor_ids, PATIENCE_STEP_BUDGET, cancel);
  anchor_search.conquer(0, left_anchor_ids.size(), 0, right_anchor_ids.size(), hook);
  full.conquer(hook.left_at, left.size(), hook.right_at, right.size(), collector);
  if (cancel()) return std::nullopt;
  return internal::finished_script(collector.operations, left, right);
}

EditScript bounded_diff(std::span<const std::string> left, std::span<const std::string> right) {
  return bounded_diff_of(left, right);
}

EditScript bounded_diff(std::span<const std::string_view> left, std::span<const std::string_view> right) {
  return bounded_diff_of(left, right);
}

EditScript bounded_diff(std::span<const std::size_t> left, std::span<const std::size_t> right) {
  return bounded_diff_of(left, right);
}

EditScript bounded_diff(std::span<const Identity> left, std::span<const Identity> right) {
  if (identity_count(left, right) <= left.size() + right.size()) return *patience_diff(left, right, never_cancel());
  return bounded_diff_of(left, right);
}

}  // namespace quorvel::comparison::sequence_diff
