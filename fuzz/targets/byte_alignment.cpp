// The byte alignment of two inputs (split at the first NUL after an 8-byte head that chooses small
// limits), in memory and, when the head asks, paged from files whose content straddles a page
// boundary: the segments tile both files in order, replaying them rebuilds the right file from the
// left where it was compared, the counts match the ranges, paged and in-memory alignments agree,
// the summary stays within its rows, and a file aligned with itself has no range. When the head
// asks, the rest instead edits a pseudo-random file by XOR-ing single bytes apart from each other:
// the alignment then reports exactly the edited bytes as changed, nothing inserted or deleted.

#include <cstdint>
#include <string>
#include <string_view>

#include "engines/bytes/alignment.hpp"
#include "engines/bytes/byte_comparison.hpp"
#include "driver/fuzz_check.hpp"

namespace {

using namespace quorvel::comparison::bytes;

ByteLimits limits_from(std::string_view head) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(head[i])); };
  return ByteLimits{1 + b(0) % 64, b(1) * 16, b(2) * 64, b(3) % 160, b(4) % 40, 1 + b(5) % 48, b(6) % 24,
                    UINT64_MAX};
}

void check(const Alignment& a, std::string_view left, std::string_view right, const ByteLimits& limits) {
  FUZZ_CHECK(a.ranges.size() <= limits.max_ranges);
  FUZZ_CHECK(!a.stopped || a.ranges.size() == limits.max_ranges);
  std::uint64_t l = 0;
  std::uint64_t r = 0;
  std::uint64_t rows = 0;
  std::string rebuilt;
  std::uint64_t compared_right = 0;
  std::size_t next_range = 0;
  std::uint64_t changed = 0;
  std::uint64_t inserted = 0;
  std::uint64_t deleted = 0;
  for (std::size_t s = 0; s < a.segments.size(); ++s) {
    const Segment& segment = a.segments[s];
    FUZZ_CHECK(segment.left_start == l && segment.right_start == r);
    FUZZ_CHECK(segment.len > 0);
    FUZZ_CHECK(segment.first_row == rows);
    rows += segment_rows(segment);
    const bool both = segment.kind == SegmentKind::Both;
    const std::uint64_t l_end = l + (segment.kind == SegmentKind::RightOnly ? 0 : segment.len);
    const std::uint64_t r_end = r + (segment.kind == SegmentKind::LeftOnly ? 0 : segment.len);
    FUZZ_CHECK(l_end <= left.size() && r_end <= right.size());
    // The ranges of this segment, in order and within it.
    const std::size_t first = next_range;
    std::uint64_t previous_end = l;
    while (next_range < a.ranges.size() && a.ranges[next_range].segment == s) {
      const RawRange& range = a.ranges[next_range];
      FUZZ_CHECK(segment.compared);
      FUZZ_CHECK(range.left_start >= previous_end && range.left_start + range.left_len <= l_end);
      FUZZ_CHECK(range.right_start >= r && range.right_start + range.right_len <= r_end);
      previous_end = range.left_start + range.left_len;
      if (range.kind == RangeKind::Changed) {
        FUZZ_CHECK(both && range.left_len == range.right_len && range.left_len > 0);
        FUZZ_CHECK(range.right_start - r == range.left_start - l);
      } else if (range.kind == RangeKind::Inserted) {
        FUZZ_CHECK(segment.kind == SegmentKind::RightOnly && range.right_len == segment.len);
        inserted += range.right_len;
      } else {
        FUZZ_CHECK(segment.kind == SegmentKind::LeftOnly && range.left_len == segment.len);
        deleted += range.left_len;
      }
      ++next_range;
    }
    if (segment.compared) {
      if (both) {
        std::size_t k = first;
        for (std::uint64_t i = 0; i < segment.len; ++i) {
          while (k < next_range && a.ranges[k].left_start + a.ranges[k].left_len <= l + i) ++k;
          const bool in_range = k < next_range && a.ranges[k].left_start <= l + i;
          const bool differ = left[l + i] != right[r + i];
          if (!in_range) FUZZ_CHECK(!differ);
          if (in_range && differ) ++changed;
          rebuilt += in_range ? right[r + i] : left[l + i];
        }
      } else {
        FUZZ_CHECK(next_range == first + 1);
        if (segment.kind == SegmentKind::RightOnly) rebuilt += right.substr(r, segment.len);
      }
      compared_right = r_end;
    }
    l = l_end;
    r = r_end;
  }
  FUZZ_CHECK(rebuilt == right.substr(0, compared_right));
  FUZZ_CHECK(next_range == a.ranges.size());
  FUZZ_CHECK(l == left.size() && r == right.size());
  FUZZ_CHECK(rows == a.total_rows);
  FUZZ_CHECK(changed == a.changed_bytes && inserted == a.inserted_bytes && deleted == a.deleted_bytes);
}

// Pseudo-random bytes: no stretch of them recurs, so no alignment across a shift can cost less than
// comparing single edited bytes in place.
std::string noise(std::uint64_t seed, std::size_t count) {
  std::string out(count, '\0');
  for (char& c : out) {
    seed += 0x9E37'79B9'7F4A'7C15ULL;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBULL;
    c = static_cast<char>(z ^ (z >> 31));
  }
  return out;
}

// The input after the head: two bytes of length, then three bytes an edit (position, mask).
void check_xor_only(std::string_view input, const ByteLimits& limits) {
  if (input.size() < 2) return;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(input[i])); };
  const std::size_t length = 1 + static_cast<std::size_t>((byte(0) << 8 | byte(1)) % 8192);
  const std::string left = noise(length * 31 + byte(1), length);
  std::string right = left;
  std::uint64_t edited = 0;
  for (std::size_t at = 2; at + 3 <= input.size(); at += 3) {
    const std::size_t position = static_cast<std::size_t>((byte(at) << 8 | byte(at + 1)) % length);
    const auto mask = static_cast<char>(byte(at + 2) | 1);
    // Edits stay apart: an edited byte's neighbours keep their own.
    const bool near = (position > 0 && right[position - 1] != left[position - 1]) ||
                      (position + 1 < length && right[position + 1] != left[position + 1]);
    if (near || right[position] != left[position]) continue;
    right[position] = static_cast<char>(right[position] ^ mask);
    ++edited;
  }
  auto alignment = align(FileBytes(left), FileBytes(right), limits);
  FUZZ_CHECK(alignment.has_value());
  check(*alignment, left, right, limits);
  if (alignment->stopped) return;
  FUZZ_CHECK(alignment->changed_bytes == edited);
  FUZZ_CHECK(alignment->inserted_bytes == 0 && alignment->deleted_bytes == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view input = fuzz::as_text(data, size);
  if (input.size() < 8) return 0;
  const std::string_view head = input.substr(0, 8);
  input.remove_prefix(8);
  const ByteLimits limits = limits_from(head);
  if ((static_cast<unsigned char>(head[7]) & 2) != 0) {
    check_xor_only(input, limits);
    return 0;
  }
  const auto cut = input.find('\0');
  const std::string_view left_text = input.substr(0, cut);
  const std::string_view right_text = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  const FileBytes left{std::string(left_text)};
  const FileBytes right{std::string(right_text)};
  auto alignment = align(left, right, limits);
  FUZZ_CHECK(alignment.has_value());
  check(*alignment, left_text, right_text, limits);
  auto summary = summarize(*alignment, left, right, std::string(), std::nullopt);
  FUZZ_CHECK(summary.has_value());
  FUZZ_CHECK(summary->ranges.size() == alignment->ranges.size());
  FUZZ_CHECK(summary->shown_rows == alignment->total_rows);
  FUZZ_CHECK(summary->summary.added + summary->summary.removed + summary->summary.changed == alignment->ranges.size());
  for (const std::uint64_t limit : {0, 1, 3}) {
    auto limited = summarize(*alignment, left, right, std::string(), limit);
    FUZZ_CHECK(limited.has_value() && limited->shown_rows <= alignment->total_rows);
  }

  auto itself = align(left, left, limits);
  FUZZ_CHECK(itself.has_value() && itself->ranges.empty() && !itself->stopped);

  if ((static_cast<unsigned char>(head[7]) & 1) != 0) {
    // A common run in front of both sides puts what differs across the first page boundary.
    const std::string filler(static_cast<std::size_t>(PAGE_BYTES) - 5, '\x5a');
    const std::string padded_left = filler + std::string(left_text);
    const std::string padded_right = filler + std::string(right_text);
    const fuzz::InputFile left_file(padded_left);
    const fuzz::InputFile right_file(padded_right);
    auto left_pages = load(left_file.path(), "left", 0);
    auto right_pages = load(right_file.path(), "right", 0);
    FUZZ_CHECK(left_pages.has_value() && right_pages.has_value());
    FUZZ_CHECK(left_pages->paged() && right_pages->paged());
    auto paged = align(*left_pages, *right_pages, limits);
    auto held = align(FileBytes(padded_left), FileBytes(padded_right), limits);
    FUZZ_CHECK(paged.has_value() && held.has_value());
    FUZZ_CHECK(paged->ranges == held->ranges && paged->segments == held->segments);
    FUZZ_CHECK(paged->anchor_stop == held->anchor_stop && paged->unaligned == held->unaligned);
    check(*paged, padded_left, padded_right, limits);
  }
  return 0;
}
