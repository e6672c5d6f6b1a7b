#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"
#include "base/value/arena.hpp"
#include "formats/yaml/node.hpp"

namespace quorvel::comparison::yaml {

// The documents of a text as YAML nodes (a leading byte-order mark dropped), with the limits and
// passes of `read_stream`: long numbers' spellings kept as exact-number nodes, merge keys applied.
// A repeated key fails unless DUPLICATE_KEYS collects them; a text without documents fails.
// With an arena, collections take their room there, and the nodes must go before it.
std::expected<std::vector<Node>, errors::AppError> parse_documents(std::string_view text, std::string_view label,
                                                                   value::Arena* memory = nullptr);

}  // namespace quorvel::comparison::yaml
