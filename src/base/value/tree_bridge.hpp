#pragma once

#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"
#include "base/value/value.hpp"

namespace quorvel::value {

// The heap tree of an arena node, for the records and writers that still take `Value`.
Value to_value(const Node& node);

// The arena tree of a heap tree, for the few writers that still build `Value`s.
Document from_value(const Value& root);

// The document with each repeated member name kept once, at its first place, holding its last
// value (as the JSON reader keeps them); the document itself when no name repeats.
Document with_last_values(Document document);

// The spellings kept on a tree's numbers, keyed by JSON Pointer, in the tree's order.
SpellingTable spellings_of(const Node& root);

}  // namespace quorvel::value
