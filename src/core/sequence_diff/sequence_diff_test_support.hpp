/*
 * Gives the sequence diff tests a short way to write sequences and scripts, and readable failures.
 * letter_ids() turns a word into identities and the *_op names build the expected operations,
 * which PrintTo() prints in a like form when a comparison fails. Where no exact script is known,
 * script_problem() walks a script along both sequences and names the first rule it breaks.
 */
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/sequence_diff/edit_operation.hpp"

namespace quorvel::comparison::sequence_diff {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EditOperation; elsewhere failures would show raw bytes.
inline void PrintTo(const EditOperation& op, std::ostream* os) {
  switch (op.kind) {
    case EditKind::Equal:
      *os << "equal(" << op.left_start << ", " << op.right_start << ", " << op.left_length << ")";
      return;
    case EditKind::Delete:
      *os << "delete(" << op.left_start << ", " << op.left_length << ", " << op.right_start << ")";
      return;
    case EditKind::Insert:
      *os << "insert(" << op.left_start << ", " << op.right_start << ", " << op.right_length << ")";
      return;
    case EditKind::Replace:
      *os << "replace(" << op.left_start << ", " << op.left_length << ", " << op.right_start << ", " << op.right_length
          << ")";
      return;
  }
}

// These are pointers to the factory functions, and a call through a pointer cannot use default
// arguments: callers write out each one.
inline constexpr auto equal_op = EditOperation::equal;
inline constexpr auto delete_op = EditOperation::deletion;
inline constexpr auto insert_op = EditOperation::insertion;
inline constexpr auto replace_op = EditOperation::replacement;

// Single letters as identities: "abc" is {0, 1, 2}.
inline std::vector<Identity> letter_ids(std::string_view letters) {
  std::vector<Identity> ids;
  // Meant for a to z, which give 0 to 25. Arrays indexed by identity are sized by the largest one,
  // so the values have to stay small.
  for (char c : letters) ids.push_back(static_cast<Identity>(c - 'a'));
  return ids;
}

// Two sequences of letters and the script expected for them.
struct LetterCase {
  const char* left;
  const char* right;
  EditScript script;
};

// Whether a script covers both sequences in order without gaps, its equal runs are equal and
// its changes are of the kind their lengths say. Returns the problem, or empty.
inline std::string script_problem(std::span<const EditOperation> script, std::span<const Identity> left,
                                  std::span<const Identity> right) {
  // l and r are where the next operation must start on each side. Two neighbouring operations of
  // one kind pass, as long as they join up.
  std::size_t l = 0;
  std::size_t r = 0;
  for (const EditOperation& op : script) {
    if (op.left_start != l || op.right_start != r) return "gap or overlap";
    // An empty operation would leave both positions as they are and so slip through the other
    // position checks.
    if (op.left_length == 0 && op.right_length == 0) return "empty operation";
    switch (op.kind) {
      case EditKind::Equal:
        // Checked first, since the loop below uses one length for both sides.
        if (op.left_length != op.right_length) return "equal lengths differ";
        for (std::size_t i = 0; i < op.left_length; ++i) {
          if (left[l + i] != right[r + i]) return "equal run of unequal items";
        }
        break;
      case EditKind::Delete:
        if (op.right_length != 0) return "deletion with a right length";
        break;
      case EditKind::Insert:
        if (op.left_length != 0) return "insertion with a left length";
        break;
      case EditKind::Replace:
        // With one side empty the change has to be called a deletion or an insertion instead.
        if (op.left_length == 0 || op.right_length == 0) return "replacement of nothing";
        break;
    }
    l += op.left_length;
    r += op.right_length;
  }
  // The loop alone would accept a script that stops early, such as one covering 2 of 3 items, or
  // an empty script for sequences that are not empty.
  if (l != left.size() || r != right.size()) return "does not reach the ends";
  return {};
}

}  // namespace quorvel::comparison::sequence_diff
