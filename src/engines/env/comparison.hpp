#pragma once

#include <string_view>

#include "formats/env/parsed_env.hpp"
#include "formats/domain/structured_comparison_result.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::env {

// Two environment files compared variable by variable on the calling thread, the left read
// first. No value of either side reaches the result: every value shown is the mask.
domain::StructuredComparisonResult compare(std::string_view left, std::string_view right);

// One member per variable, by the byte order of the names, each holding the mask.
value::Value masked_object(const ParsedEnv& parsed);

}  // namespace quorvel::comparison::env
