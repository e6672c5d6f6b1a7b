#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engines/structured/walk.hpp"
#include "formats/warnings/source_warning.hpp"

namespace quorvel::comparison::structured {

// The reading warnings of both sides, classified and capped, as warning records at their value
// paths (numbered on from the list's length; the sentence for the warnings left out stands at the
// path of the first of them), and their messages appended to `warnings`. `paths` has one value
// path per raised warning, in the same order.
void append_source_warnings(std::span<const std::pair<warnings::Source, warnings::SourceWarning>> raised,
                            std::span<const std::string> paths, Differences& differences,
                            std::vector<std::string>& warnings);

}  // namespace quorvel::comparison::structured
