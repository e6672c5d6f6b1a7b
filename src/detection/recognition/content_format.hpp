#pragma once

#include <optional>
#include <string_view>

#include "detection/recognition/source_format.hpp"

namespace quorvel::detection {

// The markers of API schemas and HTTP records among the top-level members of a JSON object.
struct JsonMarkers {
  bool versioned_api = false;  // "openapi", "swagger" or "asyncapi" holding a version
  bool schema = false;         // "$schema", whatever its value
  bool status = false;         // "status" or "statusCode"
  bool headers_or_body = false;
};

// The markers of a text that is one JSON object, or none when it is not.
std::optional<JsonMarkers> read_json_markers(std::string_view text);

// Whether a text opens a JSON array whose first lines do not read as an API schema. Such a text is
// never an HTTP message or a schema, so a name that says JSON decides its format whatever the rest.
bool opens_json_array_without_schema_head(std::string_view text);
// The same of a text that opens a JSON object none of whose top-level names is a marker's: a
// name that says JSON then decides its format too. Found without reading the whole text as JSON,
// which would only tell whether markers count.
bool opens_json_object_without_markers(std::string_view text);

// The format a decoded text most likely holds, never absent: text when nothing else fits. The
// language detected from the same text keeps program code and markup from passing for data.
SourceFormat detect_content_with_language(std::string_view text, std::optional<std::string_view> content_language);

bool looks_like_ini(std::string_view text);
bool looks_like_json_lines(std::string_view text);
bool looks_like_table(std::string_view text, unsigned minimum);
bool looks_like_html(std::string_view text);
bool looks_like_plist(std::string_view text);
bool looks_like_xml(std::string_view text);
bool looks_like_env(std::string_view text);
// Whether a trimmed field reads like a header cell rather than prose.
bool short_cell(std::string_view cell);

}  // namespace quorvel::detection
