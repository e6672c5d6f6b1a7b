#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/warnings/source_warning.hpp"

namespace quorvel::comparison::warnings {

// The most warnings a result lists; the rest are summed up in one sentence.
inline constexpr std::size_t listed_warnings_cap = 1000;

// The warnings of both sides, in the order raised, with their material flags, capped.
std::vector<ClassifiedWarning> classify(std::span<const std::pair<Source, SourceWarning>> warnings);

// Shortens the list to the cap; returns the sentence for the warnings left out, if any.
std::optional<ClassifiedWarning> leave_out_excess(std::vector<ClassifiedWarning>& warnings);

}  // namespace quorvel::comparison::warnings
