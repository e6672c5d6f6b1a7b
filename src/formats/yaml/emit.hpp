#pragma once

#include <expected>
#include <string>

#include "formats/yaml/node.hpp"

namespace quorvel::comparison::yaml {

// One document written by libyaml's emitter as a stream of its own: block collections, indent 2,
// no line folding, unicode kept, no "---" in front. A tagged node is written as "!", its tag, a
// space and its value. An untagged string is plain only when our reader reads that text back as
// the same string, else single-quoted (the emitter turns to double quotes where it must). The text
// ends with a line break; an error is the emitter's own text.
std::expected<std::string, std::string> emit_document(const Node& document);

}  // namespace quorvel::comparison::yaml
