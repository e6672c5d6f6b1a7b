#pragma once

#include "value/tree.hpp"
#include "value/value.hpp"

namespace quorvel::value {

// The heap tree of an arena node, for engines that still take `Value`. Readers build arena
// documents and cross here once; this goes when the last engine reads nodes.
Value to_value(const Node& node);

}  // namespace quorvel::value
