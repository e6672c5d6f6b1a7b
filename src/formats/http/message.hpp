#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"
#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::http {

// One message in the HTTP value form: an object of httpVersion, method, target, status,
// statusText, headers (lower-case name to list of values, names in byte order) and body, each
// member only where the message has it.
struct ParsedHttpMessage {
  value::Document document;
  // Whether the message states its version, and its reason phrase: only then are their
  // differences reported.
  bool has_http_version = false;
  bool has_reason_phrase = false;
  // The written numbers of the body that its doubles do not hold, at pointers under "/body": what
  // `body_spellings` finds, kept from the one reading of the body.
  value::SpellingTable spellings;
};

// Reads a raw request, a raw response, the JSON form of a response, or any other text (which
// becomes a body). Fails only on a malformed raw message, with an InvalidHttpResponse error whose
// words begin with the side label ("Left", "Right").
std::expected<ParsedHttpMessage, errors::AppError> parse(std::string_view text, std::string_view side_label);

// The JSON form: an object with "status" or "statusCode", and "headers" or "body".
bool is_json_form(const value::Value& v) noexcept;
bool is_json_form(const value::Node& v) noexcept;

// A version with white space trimmed; "HTTP/" put before one that starts with a digit.
std::string normalized_http_version(std::string_view text);

// The strict JSON value of a body text, else the text as a string.
value::Value semantic_body(std::string_view text);

// The body text of a raw request as `parse` reads it: the lines after the blank line joined with
// line feeds; none without a blank line.
std::optional<std::string> request_body_text(std::string_view input);

// A header value's text: a string's own text, any other value's compact JSON.
std::string header_value(const value::Value& v);

// A header name as the value form keys it: white space trimmed, letters lowered by the full Unicode
// rules. Every reading and every masking of a header name asks this one.
std::string header_name(std::string_view written);
std::vector<std::string> header_value(const std::vector<value::Value>& values);

}  // namespace quorvel::comparison::http
