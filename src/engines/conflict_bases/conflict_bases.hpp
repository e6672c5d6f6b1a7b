#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sequence_diff/edit_operation.hpp"
#include "formats/domain/merge_result.hpp"

namespace quorvel::comparison::conflict_bases {

// An inclusive range [low, high] of places between lines (0 is before the first line) where a
// boundary may lie.
struct Window {
  std::size_t low = 0;
  std::size_t high = 0;
  friend bool operator==(const Window&, const Window&) = default;
};

// For each conflict region of a marked text whose blocks may lack base sections, the base lines
// its block replaced, found from the base, ours and theirs files; none where either side does not
// place the block for certain. One entry per region, in order. Never fails.
std::vector<std::optional<std::string>> conflict_bases(std::string_view marked,
                                                       std::span<const domain::MergeConflictRegion> regions,
                                                       std::string_view base, std::string_view ours,
                                                       std::string_view theirs);

// Where a region occupying rebuilt lines [start, end) lies in the side file: its start window and
// its end window, from the diff of the file's lines to the rebuilt lines; none when the section
// is not found exactly once where the diff allows.
std::optional<std::pair<Window, Window>> find_in_file(const sequence_diff::EditScript& diff,
                                                      std::span<const std::string_view> file_lines,
                                                      std::span<const std::string_view> rebuilt_lines,
                                                      std::size_t start, std::size_t end);

// The places in the old list that a place of the new list may stand for, by the diff of the old
// list to the new; none inside a changed run of unequal lengths.
std::optional<Window> boundary(const sequence_diff::EditScript& diff, std::size_t position);

}  // namespace quorvel::comparison::conflict_bases
