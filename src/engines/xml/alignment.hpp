#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sequence_diff/edit_operation.hpp"
#include "engines/xml/paths.hpp"
#include "base/value/tree.hpp"

// Which child of one element corresponds to which child of the other: by identity (name and key
// attribute) in order, refined by content where identities repeat, then keyed elements that
// moved, then texts between the same neighbours.

namespace quorvel::comparison::xml {

struct Identity {
  bool element = false;
  std::string_view name;
  std::optional<std::pair<std::string_view, std::string_view>> key;

  friend bool operator==(const Identity&, const Identity&) = default;
};

struct IdentityHash {
  std::size_t operator()(const Identity& identity) const noexcept;
};

// For the interning tables of the sequence-diff core, which find it by the key's namespace.
std::uint64_t intern_hash(const Identity& identity, std::uint64_t seed) noexcept;

Identity identity(const value::Node& item);
Identity identity(const ChildFacts& child) noexcept;

using IndexPair = std::pair<std::size_t, std::size_t>;

struct ChildPairs {
  // Ascending by left index, then right index.
  std::vector<IndexPair> pairs;
  std::vector<bool> left_matched;
  std::vector<bool> right_matched;
  // Some pair was made for a keyed element that moved; only then can pairs cross.
  bool moved = false;
};

// Beyond this many cells, alignments run on the bounded diff instead of a full table.
inline constexpr std::size_t alignment_table_cells = 4'000'000;

// Pairs of equal identities, both indexes rising; identities are numbers here.
std::vector<IndexPair> aligned_pairs(std::span<const sequence_diff::Identity> left,
                                     std::span<const sequence_diff::Identity> right);

ChildPairs align_children(std::span<const value::Node> left, std::span<const value::Node> right);
// The same with the lists' facts (child_facts) found already.
ChildPairs align_children(std::span<const value::Node> left, std::span<const value::Node> right,
                          std::span<const ChildFacts> left_facts, std::span<const ChildFacts> right_facts);

// For each unmatched item, its insertion index on the other side: one past the other side's
// index of the nearest pair before it.
std::vector<std::size_t> left_insertion_indexes(const ChildPairs& pairs, std::size_t left_count);
std::vector<std::size_t> right_insertion_indexes(const ChildPairs& pairs, std::size_t right_count);

}  // namespace quorvel::comparison::xml
