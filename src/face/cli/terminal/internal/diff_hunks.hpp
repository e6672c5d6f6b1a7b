#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "engines/text/edit_operation.hpp"

namespace quorvel::cli::terminal {

// The edit script cut into groups of changes with `context` unchanged lines around them: an
// unchanged run longer than twice the context ends one group and starts the next; a group that
// is empty or holds one unchanged run alone is dropped. With no context, groups may hold
// unchanged runs of length 0.
std::vector<comparison::text::EditScript> hunk_groups(std::span<const comparison::text::EditOperation> script,
                                                      std::size_t context);

}  // namespace quorvel::cli::terminal
