#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/yaml/documents.hpp"
#include "formats/yaml/node.hpp"
#include "formats/yaml/reading.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/arena.hpp"

// The two roads of `read_stream`, apart for the checks that they agree.

namespace quorvel::comparison::yaml {

// Straight into the tree: none when the text needs the nodes (and for every failure).
std::optional<SideReading> read_side_directly(std::string_view text, std::string_view label);
// Through YAML nodes, which reads every text and words every failure.
std::expected<SideReading, errors::AppError> read_side_through_nodes(std::string_view text, std::string_view label,
                                                                     Purpose purpose = Purpose::Comparison);

// The tree of the documents, their conversion warnings and spellings.
ComparedYaml compared_value(std::vector<Node> documents, std::string_view label);

}  // namespace quorvel::comparison::yaml
