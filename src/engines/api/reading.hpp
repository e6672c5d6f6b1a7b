#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"
#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::api {

// The schema languages a side is read as.
inline constexpr std::string_view openapi_language = "OpenAPI/JSON Schema";
inline constexpr std::string_view graphql_language = "GraphQL";
inline constexpr std::string_view sql_language = "SQL";

// One side's schema as read.
struct ParsedSchema {
  std::vector<std::string> warnings;
  value::Document tree;
  std::string_view language;
  // Spellings of numbers the YAML reader listed apart from the tree.
  value::SpellingTable spellings;
  // The text read: without a leading byte-order mark and surrounding white space.
  std::string_view text;
};

// Reads one side's schema in the form its text is written in: JSON and YAML documents (whatever
// they hold), GraphQL SDL or SQL DDL. `label` ("Left" or "Right") starts every message; the
// failure records its side.
std::expected<ParsedSchema, errors::AppError> parse_schema(std::string_view text, std::string_view label);

// The tree a schema is compared by: of a GraphQL tree, the tree without the "__kind" and
// "__implements" members of its types (the last member of a type taking a removed one's place),
// which holds the given tree's memory, so that the nodes of the tree as read stay valid as long
// as it lives; any other tree as it is.
value::Document without_graphql_kinds(value::Document tree, std::string_view language);

}  // namespace quorvel::comparison::api
