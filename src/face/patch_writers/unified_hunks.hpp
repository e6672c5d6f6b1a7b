#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::patch::generate {

// The hunks of a plain line diff of two texts, with `context` unchanged lines around each change:
// "@@ -OLD +NEW @@" headers and lines prefixed with " ", "-" or "+", each with its own line
// break, a last line without one followed by "\ No newline at end of file". Lines are equal
// when their bytes, line break included, are. Empty when the texts have the same lines.
std::string unified_hunks(std::string_view left, std::string_view right, std::size_t context);

}  // namespace quorvel::patch::generate
