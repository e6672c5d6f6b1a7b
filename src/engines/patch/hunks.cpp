/*
 * Places a hunk in the target text by looking for its old lines near where the patch expects them.
 * The text is cut into line views, and LineIndex turns a line's key into its ascending positions,
 * building a map only when first asked. The search tries the clamped expected place first, then
 * takes the old line with the fewest positions and walks those outward, comparing the whole block
 * at each. Everything here is a view or span, so the text and its lines must outlive the index and
 * stay unchanged.
 */
#include "engines/patch/hunks.hpp"

#include <xxhash.h>

#include <algorithm>
#include <bit>

namespace quorvel::patch::hunks {

namespace {

constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
// Slots store id + 1, so that id 0 can't be taken for an empty slot.
constexpr std::uint32_t empty_slot = 0;
constexpr std::size_t smallest_table = 16;

std::uint64_t hash_of(std::string_view key) { return XXH3_64bits(key.data(), key.size()); }

std::string_view key_of(std::string_view text, bool loose) { return loose ? loose_key(text) : text; }

}  // namespace

// An open-addressing table from a line's key to its id, and each id's positions, ascending, in
// one array: a map of a million lines costs a few allocations.
struct LineIndex::Map {
  std::size_t mask = 0;
  std::vector<std::uint32_t> slots;  // id + 1, or empty
  std::vector<std::uint64_t> hashes;  // by id
  std::vector<std::uint32_t> starts;  // by id, and one past the last
  std::vector<std::uint32_t> positions;

  Map(std::span<const TargetLine> lines, bool loose) {
    // At least half of the slots stay empty, so every probe ends; the power of two lets the mask
    // stand in for a modulo. 20 lines give 40, rounded up to 64 slots and mask 63.
    const std::size_t table = std::max(smallest_table, std::bit_ceil(lines.size() * 2));
    mask = table - 1;
    slots.assign(table, empty_slot);
    std::vector<std::uint32_t> ids(lines.size());
    std::vector<std::uint32_t> first_line;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string_view key = key_of(lines[i].text, loose);
      const std::uint64_t hash = hash_of(key);
      std::size_t slot = hash & mask;
      while (slots[slot] != empty_slot) {
        const std::uint32_t id = slots[slot] - 1;
        // Different keys can share a hash, so the text decides; it is read back from the key's
        // first line instead of being stored.
        if (hashes[id] == hash && key_of(lines[first_line[id]].text, loose) == key) break;
        slot = (slot + 1) & mask;
      }
      if (slots[slot] == empty_slot) {
        slots[slot] = static_cast<std::uint32_t>(hashes.size() + 1);
        hashes.push_back(hash);
        first_line.push_back(static_cast<std::uint32_t>(i));
      }
      ids[i] = slots[slot] - 1;
    }
    // Counts per id become start offsets. Lines A B A have ids 0 1 0, starts 0 2 3 and positions 0
    // 2 1.
    starts.assign(hashes.size() + 1, 0);
    for (std::uint32_t id : ids) ++starts[id + 1];
    for (std::size_t id = 1; id < starts.size(); ++id) starts[id] += starts[id - 1];
    positions.resize(lines.size());
    // A copy moves forward while filling, since starts must keep its values for find. Going
    // through the lines in order leaves each id's positions ascending, which the binary search
    // below relies on.
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < lines.size(); ++i) positions[next[ids[i]]++] = static_cast<std::uint32_t>(i);
    representative_lines = std::move(first_line);
  }

  // Takes the same lines and looseness the map was built with, and a key already reduced to match.
  // The span points into the map.
  std::span<const std::uint32_t> find(std::span<const TargetLine> lines, std::string_view key, bool loose) const {
    const std::uint64_t hash = hash_of(key);
    for (std::size_t slot = hash & mask; slots[slot] != empty_slot; slot = (slot + 1) & mask) {
      const std::uint32_t id = slots[slot] - 1;
      if (hashes[id] == hash && key_of(lines[representative_lines[id]].text, loose) == key)
        return std::span(positions).subspan(starts[id], starts[id + 1] - starts[id]);
    }
    // Keys are never removed, so an empty slot proves the key absent.
    return {};
  }

  std::vector<std::uint32_t> representative_lines;  // by id, the first line with the key
};

std::vector<TargetLine> cut_lines(std::string_view text) {
  std::vector<TargetLine> lines;
  // One line per line feed, plus one for an unterminated tail: "a\nb" gives two lines, "a\n" just
  // one.
  lines.reserve(static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(TargetLine{text, false});
      break;
    }
    lines.push_back(TargetLine{text.substr(0, end), true});
    text.remove_prefix(end + 1);
  }
  return lines;
}

LineIndex::LineIndex(std::span<const TargetLine> lines) : lines_(lines) {}
LineIndex::~LineIndex() = default;

const LineIndex::Map& LineIndex::map(bool loose) {
  std::unique_ptr<Map>& built = loose ? loose_ : exact_;
  if (!built) built = std::make_unique<Map>(lines_, loose);
  return *built;
}

std::span<const std::uint32_t> LineIndex::positions(std::string_view text, bool loose) {
  return map(loose).find(lines_, key_of(text, loose), loose);
}

std::string_view loose_key(std::string_view text) {
  if (text.starts_with(utf8_mark)) text.remove_prefix(utf8_mark.size());
  // Just one goes: "a\r\r" keeps its first carriage return.
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

bool same(std::string_view file_line, std::string_view patch_line, bool loose) {
  if (file_line == patch_line) return true;
  return loose && loose_key(file_line) == loose_key(patch_line);
}

namespace {

// Has no bounds check: start plus the number of old lines must not exceed the number of lines.
bool matches_at(std::span<const TargetLine> lines, std::span<const std::string_view> old_lines, std::size_t start,
                bool loose) {
  for (std::size_t i = 0; i < old_lines.size(); ++i)
    if (!same(lines[start + i].text, old_lines[i], loose)) return false;
  return true;
}

}  // namespace

std::optional<std::size_t> find(std::span<const TargetLine> lines, LineIndex& index,
                                std::span<const std::string_view> old_lines, std::int64_t expected,
                                std::size_t first_allowed, bool loose) {
  if (lines.size() < old_lines.size()) return std::nullopt;
  // The last start where the block still fits, 7 for 3 old lines in 10. The size check above keeps
  // the subtraction from wrapping.
  const std::size_t max_start = lines.size() - old_lines.size();
  if (max_start < first_allowed) return std::nullopt;
  // A negative expected takes the first branch, before the unsigned cast. With starts 2 to 7
  // allowed, -1 becomes 2 and 12 becomes 7.
  const std::size_t guess = expected < static_cast<std::int64_t>(first_allowed) ? first_allowed
                            : static_cast<std::uint64_t>(expected) > max_start ? max_start
                                                                                : static_cast<std::size_t>(expected);
  if (old_lines.empty()) return guess;
  // The nearest candidate of all is the guess itself: no map is needed when the lines are there.
  if (matches_at(lines, old_lines, guess, loose)) return guess;

  // k is the rarest line's offset in the block, so its position p means a start of p - k. An old
  // line found nowhere ends the search.
  std::size_t k = 0;
  std::span<const std::uint32_t> candidates;
  for (std::size_t i = 0; i < old_lines.size(); ++i) {
    const auto found = index.positions(old_lines[i], loose);
    if (i == 0 || found.size() < candidates.size()) {
      k = i;
      candidates = found;
      if (candidates.empty()) return std::nullopt;
    }
  }
  // With candidates 3, 9, 14, k 1 and guess 7, up is at 9 (start 8) and down at 3 (start 2). Down
  // is signed so that it can pass below zero.
  std::size_t up = static_cast<std::size_t>(std::ranges::lower_bound(candidates, guess + k) - candidates.begin());
  std::ptrdiff_t down = static_cast<std::ptrdiff_t>(up) - 1;
  while (true) {
    const bool later = up < candidates.size() && candidates[up] - k <= max_start;
    // Comparing with k first keeps the subtraction from wrapping for a candidate too near the top.
    const bool earlier = down >= 0 && candidates[static_cast<std::size_t>(down)] >= k &&
                         candidates[static_cast<std::size_t>(down)] - k >= first_allowed;
    if (!later && !earlier) return std::nullopt;
    std::size_t start = 0;
    if (later && earlier) {
      const std::size_t later_start = candidates[up] - k;
      const std::size_t earlier_start = candidates[static_cast<std::size_t>(down)] - k;
      // Strictly less, so a tie goes to the later start: from guess 7, 9 is tried before 5.
      if (guess - earlier_start < later_start - guess) {
        start = earlier_start;
        --down;
      } else {
        start = later_start;
        ++up;
      }
    } else if (later) {
      start = candidates[up++] - k;
    } else {
      start = candidates[static_cast<std::size_t>(down--)] - k;
    }
    // Starts come in order of distance from the guess, so the first match is the nearest.
    if (matches_at(lines, old_lines, start, loose)) return start;
  }
}

}  // namespace quorvel::patch::hunks
