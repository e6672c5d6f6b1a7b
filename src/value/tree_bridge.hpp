#pragma once

#include "value/spelling_table.hpp"
#include "value/tree.hpp"
#include "value/value.hpp"

namespace quorvel::value {

// The heap tree of an arena node, for engines that still take `Value`. Readers build arena
// documents and cross here once; this goes when the last engine reads nodes.
Value to_value(const Node& node);

// The spellings kept on a tree's numbers, keyed by JSON Pointer, in the tree's order.
SpellingTable spellings_of(const Node& root);

}  // namespace quorvel::value
