#pragma once

#include <array>
#include <string_view>

// In which form an API schema's text is written.
namespace quorvel::comparison::api {

enum class SchemaFormat : unsigned char { Json, Yaml, GraphQl, Sql };

// The top-level keys that mark a JSON or YAML document as an API schema.
inline constexpr std::array<std::string_view, 16> api_schema_keys = {
    "$id",     "info",    "type",    "$defs",    "paths",      "items",      "allOf",      "anyOf",
    "oneOf",   "openapi", "swagger", "$schema", "asyncapi",   "components", "properties", "definitions"};
bool is_api_schema_key(std::string_view name);

// The form of a text: strict JSON, a YAML document with an API schema key, SQL with a CREATE
// TABLE line, GraphQL with a definition line, and otherwise YAML (or JSON for a text that begins
// like JSON and does not read as YAML). Never fails.
SchemaFormat schema_format(std::string_view text);

// Whether one line (leading white space removed) begins a GraphQL definition.
bool graphql_line_passes(std::string_view line);

}  // namespace quorvel::comparison::api
