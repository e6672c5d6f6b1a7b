#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engines/bytes/byte_limits.hpp"
#include "engines/bytes/file_bytes.hpp"
#include "formats/domain/byte_records.hpp"

namespace quorvel::comparison::bytes {

using RangeKind = domain::ByteRangeKind;

// Which sides a piece of the alignment covers.
enum class SegmentKind : std::uint8_t { Both, LeftOnly, RightOnly };

// One differing range as the aligner records it. An inserted range has no left bytes and stands
// at `left_start`; a deleted one has no right bytes and is missing at `right_start`.
struct RawRange {
  std::uint64_t left_start = 0;
  std::uint64_t left_len = 0;
  std::uint64_t right_start = 0;
  std::uint64_t right_len = 0;
  // The segment that holds it.
  std::uint64_t segment = 0;
  RangeKind kind = RangeKind::Changed;
  friend bool operator==(const RawRange&, const RawRange&) = default;
};

// One piece of the path through both files, in file order on both sides. A both-sides segment
// covers `len` bytes of each side, equal or changed; a one-sided one `len` bytes of its side at
// the other side's position. Rows are lines of 16 bytes of a side-by-side hexadecimal view.
struct Segment {
  std::uint64_t left_start = 0;
  std::uint64_t right_start = 0;
  std::uint64_t len = 0;
  std::uint64_t first_row = 0;
  SegmentKind kind = SegmentKind::Both;
  // False for the pieces past a stop, which were not compared.
  bool compared = true;
  friend bool operator==(const Segment&, const Segment&) = default;
};

// A row of the side-by-side view holds 16 bytes of a side.
inline constexpr unsigned ROW_SHIFT = 4;

// The rows a segment takes: the 16-byte lines, at absolute offsets of its reference side (the
// right side for a right-only segment, else the left), that its bytes touch.
std::uint64_t segment_rows(const Segment& segment) noexcept;
// Where a segment starts on its reference side.
std::uint64_t reference_start(const Segment& segment) noexcept;

using Offsets = std::pair<std::uint64_t, std::uint64_t>;

// The alignment of two files.
struct Alignment {
  // Where the range limit stopped it (left, right); the rest was not compared.
  std::optional<Offsets> stopped;
  // Where the anchor budget ran out; from there, bytes were compared at the same positions.
  std::optional<Offsets> anchor_stop;
  std::vector<RawRange> ranges;
  std::vector<Segment> segments;
  std::uint64_t changed_bytes = 0;
  std::uint64_t inserted_bytes = 0;
  std::uint64_t deleted_bytes = 0;
  // Regions compared at the same positions because they were too large or too different.
  std::uint64_t unaligned = 0;
  std::uint64_t max_ranges = 0;
  std::uint64_t total_rows = 0;

  // Two identical files of `length` bytes: one compared both-sides segment (none when empty).
  static Alignment identical(std::uint64_t length);
};

// Asked now and then during an alignment; true stops it.
using CancelCheck = std::function<bool()>;

// Aligns two files within the limits. A side that cannot be read, or the cancel check, stops it
// with a Halt; the range limit does not: the result then carries where it stopped.
Read<Alignment> align(const FileBytes& left, const FileBytes& right, const ByteLimits& limits,
                      const CancelCheck& cancel = {});
// The same, with `every_search` running every shortest-edit search, even those whose outcome the
// alignment can tell without them: the result is the same, which tests check.
Read<Alignment> align_searching(const FileBytes& left, const FileBytes& right, const ByteLimits& limits,
                                const CancelCheck& cancel, bool every_search);

}  // namespace quorvel::comparison::bytes
