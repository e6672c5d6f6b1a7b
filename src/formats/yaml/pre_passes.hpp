#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "formats/yaml/node.hpp"
#include "formats/yaml/scalar_styles.hpp"

namespace quorvel::comparison::yaml {

// The key a quoted "<<" carries while merge keys are applied: NUL, "quoted", a space and "<<".
extern const std::string merge_key_marker;

// Whether the flow collections of the raw text nest deeper than the limit, told in one pass
// without parsing (quoted scalars and comments skipped; brackets inside plain scalars ignored).
bool flow_nesting_exceeds(std::string_view text, std::size_t limit);

// Renames the "<<" key of each mapping the rule calls quoted to the marker, and a marker key back
// to "<<" where it does not; the walk enters the values of string keys.
void set_quoted_merge_keys_aside(Node& node, const std::string& pointer,
                                 const std::function<bool(const std::string&)>& quoted);

// Whether a text is a number written plain that a double cannot hold, such as 1e400.
bool overflowing_float(std::string_view text);
// Whether a string in the node (not a key, not under a tag) is such a text.
bool has_overflowing_text(const Node& node);
// Turns each such string that was written plain into an exact-number node.
void mark_overflowing_floats(Node& node, const ScalarStyles& styles, std::size_t document, const std::string& pointer);

}  // namespace quorvel::comparison::yaml
