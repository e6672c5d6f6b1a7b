#pragma once

#include <string>
#include <string_view>

#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::text {

// A line (without its ending) in the normal form that the ignore switches call for: typography,
// punctuation, trimming, whitespace and case, in that order. Two lines match when their normal
// forms are equal. With every switch off the line comes back unchanged.
std::string transform(std::string_view line, const domain::TextCompareOptions& options);

// The same normal form, appended to `out`; a caller that normalises many lines keeps them in one
// buffer.
void transform_into(std::string_view line, const domain::TextCompareOptions& options, std::string& out);

}  // namespace quorvel::comparison::text
