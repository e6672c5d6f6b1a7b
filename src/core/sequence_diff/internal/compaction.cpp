/*
 * Folds the operations of a diff into alternating equal runs and change groups, then writes one
 * operation per run or group. The operations are renumbered first and joined into segments next;
 * finished_script also slides one-sided groups down before it builds the script. The slide reads
 * items through the segments' starts, so it depends on the renumbering before it.
 */
#include "core/sequence_diff/internal/compaction.hpp"

namespace quorvel::comparison::sequence_diff::internal {

namespace {

// An equal run, or a group of neighbouring changes with its removed and added counts.
struct Segment {
  bool change = false;
  std::size_t left_start = 0;
  std::size_t right_start = 0;
  std::size_t left_length = 0;
  std::size_t right_length = 0;
};

// Equal runs and change groups alternating, in order, from operations that tile both sides.
std::vector<Segment> segments_of(std::span<const EditOperation> tiles) {
  std::vector<Segment> segments;
  for (const EditOperation& operation : tiles) {
    // An empty change between two equal runs would otherwise open a segment of its own and keep
    // the runs from joining.
    if (operation.left_length == 0 && operation.right_length == 0) continue;
    const bool change = operation.kind != EditKind::Equal;
    // A deletion beside an insertion lands in one segment with both lengths set, which ends as a
    // replacement.
    if (!segments.empty() && segments.back().change == change) {
      segments.back().left_length += operation.left_length;
      segments.back().right_length += operation.right_length;
    } else {
      segments.push_back({change, operation.left_start, operation.right_start, operation.left_length,
                          operation.right_length});
    }
  }
  return segments;
}

// Extends the run at the end of the list when there is one, so items a slide passes over join the
// equal run before the group. Callers may hand in a used-up run, as a zero length adds nothing.
void push_equal(std::vector<Segment>& out, std::size_t left_start, std::size_t right_start, std::size_t length) {
  if (length == 0) return;
  if (!out.empty() && !out.back().change) {
    out.back().left_length += length;
    out.back().right_length += length;
  } else {
    out.push_back({false, left_start, right_start, length, length});
  }
}

// Slides each pure change group down over the identical items that follow it.
std::vector<Segment> slid_down(const std::vector<Segment>& segments, std::span<const Identity> left,
                               std::span<const Identity> right) {
  std::vector<Segment> out;
  out.reserve(segments.size());
  std::size_t i = 0;
  while (i < segments.size()) {
    if (!segments[i].change) {
      push_equal(out, segments[i].left_start, segments[i].right_start, segments[i].left_length);
      ++i;
      continue;
    }
    Segment group = segments[i++];
    // The equal run after the group, as what is left of it.
    Segment after{};
    bool has_after = false;
    while (i < segments.size()) {
      after = segments[i];
      has_after = true;
      const bool removed_only = group.right_length == 0;
      // A group with items on both sides stays where it is, and the run after it is passed on
      // whole.
      if (group.left_length > 0 && group.right_length > 0) break;
      const std::span<const Identity> side = removed_only ? left : right;
      const std::size_t start = removed_only ? group.left_start : group.right_start;
      const std::size_t length = removed_only ? group.left_length : group.right_length;
      // With left a b b c, right a b c and the first b removed, left items 1 and 2 match but 2 and
      // 3 do not: the slide is 1 and the second b is the one removed. A slide may exceed the
      // group's own length, as in a long run of one repeated item.
      std::size_t slide = 0;
      while (slide < after.left_length && side[start + slide] == side[start + length + slide]) ++slide;
      push_equal(out, group.left_start, group.right_start, slide);
      group.left_start += slide;
      group.right_start += slide;
      after.left_start += slide;
      after.right_start += slide;
      after.left_length -= slide;
      after.right_length -= slide;
      if (after.left_length > 0 || i + 1 >= segments.size()) break;
      // The group reached the change below: they join.
      const Segment& below = segments[i + 1];
      // The used-up run ended where the change below starts, so the moved group touches it on both
      // sides and only the lengths need adding. The next turn tries the joined group against the
      // next equal run.
      group.left_length += below.left_length;
      group.right_length += below.right_length;
      has_after = false;
      i += 2;
    }
    out.push_back(group);
    if (has_after) {
      push_equal(out, after.left_start, after.right_start, after.left_length);
      ++i;
    }
  }
  return out;
}

// One operation per segment.
EditScript script_of(const std::vector<Segment>& segments) {
  EditScript script;
  for (const Segment& s : segments) {
    if (!s.change) {
      script.push_back(EditOperation::equal(s.left_start, s.right_start, s.left_length));
    } else if (s.right_length == 0) {
      script.push_back(EditOperation::deletion(s.left_start, s.left_length, s.right_start));
    } else if (s.left_length == 0) {
      script.push_back(EditOperation::insertion(s.left_start, s.right_start, s.right_length));
    } else {
      script.push_back(EditOperation::replacement(s.left_start, s.left_length, s.right_start, s.right_length));
    }
  }
  return script;
}

}  // namespace

EditScript finished_script(std::span<const EditOperation> collected, std::span<const Identity> left,
                           std::span<const Identity> right) {
  // Joining comes before sliding, so that a deletion next to an insertion counts as one group and
  // is not slid apart.
  return script_of(slid_down(segments_of(renumbered(collected)), left, right));
}

EditScript joined_changes(std::span<const EditOperation> collected) {
  return script_of(segments_of(renumbered(collected)));
}

}  // namespace quorvel::comparison::sequence_diff::internal
