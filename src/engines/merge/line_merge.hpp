#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/merge/conflict_marker.hpp"
#include "engines/merge/edit.hpp"
#include "engines/merge/lines.hpp"
#include "formats/domain/merge_result.hpp"

namespace quorvel::comparison::merge {

// The three-way line merge: changes of one side are taken, the same change of both sides once,
// overlapping different changes merged word by word when `word_merge` allows it, else written as
// conflict blocks. The merged text starts with a UTF-8 byte order mark exactly when ours does.
// Never fails.
domain::ThreeWayMergeResult merge_marked(std::string_view base, std::string_view ours, std::string_view theirs,
                                         const std::optional<ConflictLabels>& labels, bool word_merge);

// The break of the marker lines: the one most lines of the three texts end with (CR LF on a tie
// with LF only when it also beats CR).
MarkerLineEnding marker_line_ending(std::string_view base, std::string_view ours, std::string_view theirs);

// The changes of a side against the base, one per changed run of lines.
std::vector<Edit> edits(std::string_view base, std::string_view side);

// Whether two changes, ours and theirs, must be resolved together.
bool edits_overlap(const Edit& ours, const Edit& theirs);

struct MergedText {
  std::string text;
  std::vector<domain::MergeConflictRegion> regions;
};

// The base with both lists of changes applied, overlapping ones resolved or written as conflict
// blocks numbered from 1.
MergedText merge_edits(const SplitText& base, std::span<const Edit> ours, std::span<const Edit> theirs,
                       const std::optional<ConflictLabels>& labels, bool word_merge, MarkerLineEnding ending);

// The lines ours and theirs share, by their line diff, each without its trailing breaks.
std::vector<std::string_view> common_lines(std::string_view ours, std::string_view theirs);

// Whether the common lines occur, in order, among the merged text's lines (breaks left out).
bool holds_in_order(std::string_view merged, std::span<const std::string_view> common);

// Each edit moved as far as equal lines allow, down (forward) or up.
std::vector<Edit> slid_edits(std::span<const Edit> edits, const SplitText& base, bool forward, EditTexts& texts);

// The edits widened over runs of equal neighbouring lines; those that then overlap are joined.
std::vector<Edit> widened_edits(std::span<const Edit> edits, const SplitText& base, EditTexts& texts);

// The base lines [start, end) with the edits applied.
std::string apply_region(const SplitText& base, std::size_t start, std::size_t end, std::span<const Edit> edits);

}  // namespace quorvel::comparison::merge
