#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "comparison/warnings/source_warning.hpp"
#include "comparison/yaml/node.hpp"
#include "errors/app_error.hpp"
#include "value/spelling_table.hpp"
#include "value/tree.hpp"

namespace quorvel::comparison::yaml {

// The deepest nesting of flow collections the raw text may have before the reader sees it.
inline constexpr std::size_t flow_nesting_limit = 1000;

// Reads every document of a YAML stream (a leading byte-order mark dropped): refuses flow
// nesting beyond 1,000 levels before parsing, guards alias expansion with a budget of text
// length / 2 + 2,000,000 nodes, keeps long numbers' spellings, applies merge keys (a quoted "<<"
// stays a key) and marks plain numbers beyond the double range. `label` names the side in errors.
// With an arena, collections take their room there, and the nodes must go before it.
std::expected<std::vector<Node>, errors::AppError> parse_documents(std::string_view text, std::string_view label,
                                                                   value::Arena* memory = nullptr);

// What one side compares: the tree (one document, or an array of the stream's documents), the
// warnings in the order they arose, and the exact spellings by JSON Pointer.
struct ComparedYaml {
  value::Document value;
  std::vector<warnings::SourceWarning> warnings;
  value::SpellingTable spellings;
};
ComparedYaml compared_value(std::vector<Node> documents, std::string_view text, std::string_view label);

struct SideReading {
  ComparedYaml compared;
  bool multiple_documents = false;
};
// One side of a comparison: repeated keys become warnings (the last value is used). Most texts
// are read straight into the tree; the rest, and every failure, through YAML nodes.
std::expected<SideReading, errors::AppError> parse_stream_for_comparison(std::string_view text, std::string_view label);
// The two roads on their own: straight into the tree (none when the text needs the nodes), and
// through the nodes, which reads every text.
std::optional<SideReading> read_side_directly(std::string_view text, std::string_view label);
std::expected<SideReading, errors::AppError> read_side_through_nodes(std::string_view text, std::string_view label);

// Whether the bytes hold a number of 16 or more digits, or with an exponent of 3 or more digits,
// whose double says less than its text.
bool long_numbers(std::string_view text);

}  // namespace quorvel::comparison::yaml
