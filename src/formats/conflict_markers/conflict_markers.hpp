#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value/value.hpp"
#include "formats/domain/merge_result.hpp"

namespace quorvel::comparison::conflict_markers {

// Byte offsets into the text read; `end` is exclusive.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The base marker of a block and the section after it, up to the separator.
struct BaseSection {
  std::string label;
  ByteRange range;
  friend bool operator==(const BaseSection&, const BaseSection&) = default;
};

// One complete conflict block.
struct Conflict {
  std::string ours_label;
  std::string theirs_label;
  std::optional<BaseSection> base;
  ByteRange block;  // from the opening marker line to the end of the closing one, its break included
  std::uint64_t start_line = 0;  // of the opening marker, from 1
  std::uint64_t end_line = 0;    // of the closing marker
  ByteRange ours;
  ByteRange theirs;
  friend bool operator==(const Conflict&, const Conflict&) = default;
};

struct MarkerProblem {
  std::uint64_t line = 0;
  std::string message;
  friend bool operator==(const MarkerProblem&, const MarkerProblem&) = default;
};

struct Parsed {
  std::vector<Conflict> conflicts;
  std::vector<MarkerProblem> problems;
};

// What a listing shows of one block.
struct ConflictMarkerRegion {
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
  std::string ours_label;
  std::optional<std::string> base_label;  // present when the block has a base marker
  std::string theirs_label;
  friend bool operator==(const ConflictMarkerRegion&, const ConflictMarkerRegion&) = default;
};

struct ConflictMarkerScan {
  std::vector<ConflictMarkerRegion> regions;
  std::vector<MarkerProblem> problems;
  std::uint64_t conflicts = 0;
  bool base_available = false;  // at least one block, and every block has a base section
};

// A marked text read back: the merge it records, and the text with every block replaced by one
// of its sections.
struct ConflictMarkerResolution {
  domain::ThreeWayMergeResult result;
  std::string ours;
  std::string theirs;
  std::optional<std::string> base;  // only when every block has a base section
  std::string ours_label;
  std::string theirs_label;
  std::optional<std::string> base_label;  // of the first block
};

// The blocks of a text and what is wrong with its markers. Markers are 7 characters wide, or
// wider when no 7-character reading finds a complete block. Never fails.
Parsed parse(std::string_view text);

ConflictMarkerScan scan(std::string_view text);

// The merge the markers record, or one message: the first marker problem with the count of the
// others, or that the text has no markers.
std::expected<ConflictMarkerResolution, std::string> resolve(std::string_view text);

// JSON forms: {startLine, endLine, oursLabel, baseLabel (only with a base marker), theirsLabel}
// and {line, message}.
value::Value to_value(const ConflictMarkerRegion& region);
value::Value to_value(const MarkerProblem& problem);

}  // namespace quorvel::comparison::conflict_markers
