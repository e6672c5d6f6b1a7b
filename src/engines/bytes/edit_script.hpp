#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engines/bytes/file_bytes.hpp"

namespace quorvel::comparison::bytes {

enum class EditKind : std::uint8_t { Equal, Deleted, Inserted };

// A run of one kind of step of an edit script.
struct EditRun {
  EditKind kind = EditKind::Equal;
  std::uint64_t length = 0;
  friend bool operator==(const EditRun&, const EditRun&) = default;
};

// What a search may spend: its work is added after each pass that does not reach the end, and
// `passed` is told of it (it may stop the search with a Halt); once `used` reaches `limit`, the
// search ends without a script.
struct SearchWork {
  std::uint64_t& used;
  std::uint64_t limit;
  std::function<Read<void>(std::uint64_t)> passed;
};

// The memory of a search's furthest points and trace, kept by a caller that searches many times:
// a fresh block for each search would meet fresh pages, whose first touch costs more than the
// search.
struct SearchRoom {
  std::vector<std::int64_t> furthest;
  std::vector<std::int64_t> passes;
};

// The greedy forward shortest-edit search over two byte strings, with the whole trace kept for
// backtracking, looking for at most `max_edits` edits. The script's runs are in file order; none
// when the edit limit or the work budget is reached first. `room`, when given, lends the search
// its memory.
Read<std::optional<std::vector<EditRun>>> shortest_edit(std::span<const unsigned char> left,
                                                        std::span<const unsigned char> right,
                                                        std::uint64_t max_edits, SearchWork work,
                                                        SearchRoom* room = nullptr);

// The number of single-byte insertions, deletions and replacements that turn one byte string into
// the other, for a shorter side of 1 to 64 bytes. It bounds the cost of any script from below.
std::uint64_t short_edit_distance(std::span<const unsigned char> left, std::span<const unsigned char> right) noexcept;

// The cost of a script: over the gaps between its equal runs, the larger of each gap's deleted and
// inserted byte counts, summed.
std::uint64_t edit_cost(std::span<const EditRun> script) noexcept;

}  // namespace quorvel::comparison::bytes
