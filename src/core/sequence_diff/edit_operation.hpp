#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quorvel::comparison::sequence_diff {

// One identity per compared item (a line, a token, a key, an element); equal items, equal
// identities.
using Identity = std::uint32_t;

// Answers true when the work is to stop.
using CancelCheck = std::function<bool()>;

// A check that never stops the work, for callers that must always complete.
const CancelCheck& never_cancel();

enum class EditKind : std::uint8_t { Equal, Delete, Insert, Replace };

// One run of an edit script, with 0-based positions into the two sequences. A deletion keeps
// the right position it happens at (right length 0), an insertion the left one (left length 0);
// an equal run has the same length on both sides.
struct EditOperation {
  EditKind kind = EditKind::Equal;
  std::size_t left_start = 0;
  std::size_t left_length = 0;
  std::size_t right_start = 0;
  std::size_t right_length = 0;

  static constexpr EditOperation equal(std::size_t left_start, std::size_t right_start, std::size_t length) {
    return {EditKind::Equal, left_start, length, right_start, length};
  }
  static constexpr EditOperation deletion(std::size_t left_start, std::size_t left_length, std::size_t right_position) {
    return {EditKind::Delete, left_start, left_length, right_position, 0};
  }
  static constexpr EditOperation insertion(std::size_t left_position, std::size_t right_start, std::size_t right_length) {
    return {EditKind::Insert, left_position, 0, right_start, right_length};
  }
  static constexpr EditOperation replacement(std::size_t left_start, std::size_t left_length, std::size_t right_start,
                                             std::size_t right_length) {
    return {EditKind::Replace, left_start, left_length, right_start, right_length};
  }

  friend bool operator==(const EditOperation&, const EditOperation&) = default;
};

// The operations in order, covering both sequences from start to end without gaps.
using EditScript = std::vector<EditOperation>;

// The script with every operation's starts recomputed so that each starts, on each side, where
// the ones before it ended; lengths stay. A script that already tiles both sequences is kept.
EditScript renumbered(std::span<const EditOperation> script);

// Appends an operation, joining an equal run onto an equal run that ends where it starts.
void append_operation(EditScript& script, const EditOperation& operation);

// The changed items of a script: over the operations other than equal, the larger length.
std::size_t changed_count(std::span<const EditOperation> script) noexcept;

// The items of its equal runs.
std::size_t equal_count(std::span<const EditOperation> script) noexcept;

}  // namespace quorvel::comparison::sequence_diff
