#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/text_options.hpp"

namespace quorvel::patch::generate {

// The right text as the comparison under `options` counts it: every line the comparison does not
// count as changed (equal, ignored, or equal within the tolerance) keeps the left line, so that
// a patch from the left text to it carries only the counted changes. A left byte order mark is
// kept; taken-over right lines get the dominant line ending when line endings are normalized.
// Options whose rules do not compile are applied without rules. Never fails.
std::string patched_text(std::string_view left, std::string_view right, const domain::TextCompareOptions& options,
                         std::optional<std::string_view> language);

}  // namespace quorvel::patch::generate
