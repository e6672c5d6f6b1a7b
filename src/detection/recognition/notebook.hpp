#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::detection {

// How much of a text the notebook test looks at: a longer text is judged by its first bytes, so
// that a large object is never parsed just to name it.
inline constexpr std::size_t notebook_probe_bytes = 1'048'576;

// Whether a text (one leading UTF-8 byte-order mark skipped) is a notebook: one strict JSON
// object with "cells" (an array of objects that each have a string "cell_type"), "metadata", and
// unsigned integers "nbformat" and "nbformat_minor"; only white space may follow it.
// With `whole` false the text is only the beginning of a longer one: it is a notebook when it
// opens an object whose members, as far as they go, fit a notebook and "cells" is among them.
bool is_notebook(std::string_view text, bool whole);

}  // namespace quorvel::detection
