#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/value/tree.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::http {

// Headers whose values are credentials: never shown, never written.
inline constexpr std::array<std::string_view, 7> CREDENTIAL_HEADERS{
    "authorization", "proxy-authorization", "cookie", "set-cookie", "set-cookie2", "x-api-key", "x-auth-token"};

// What stands in for a credential value: eight bullets.
inline constexpr std::string_view MASK = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// Whether a header name as written names a credential header: white space trimmed and letters
// lowered by the full Unicode rules, as the HTTP value form names headers. A name that runs across
// a line break is taken from after the last one, as a reader that breaks lines there sees it.
// Every masking asks this one test.
bool is_credential_header(std::string_view written);

// Whether a value path of the HTTP value form lies at or under a credential header.
bool is_credential_path(std::string_view path);

// The message text with every credential value replaced by the mask, the rest byte for byte: the
// JSON form value by value, and any text line by line (lines end at a line feed, a carriage
// return and line feed, or a lone carriage return), so that a header line is masked wherever it
// stands, also in a text that reads as no message.
std::string redact_credentials(std::string_view text);

// A value an HTTP comparison shows, with every text in it masked as `redact_credentials` masks a
// message: a message read as a body, or a line that a lone carriage return joined to another,
// still holds header lines.
void redact_texts(value::Value& v);

// The values of name/value header objects whose name is a credential header, anywhere in a
// JSON-form message: a value may come before its name, so the rewrite needs them first.
using CredentialValues = std::unordered_set<std::string>;
// Numbers are taken as written, so that long ones keep their digits.
CredentialValues listed_credential_values(const value::Node& v);
void collect_listed_credential_values(const value::Node& v, CredentialValues& set);

}  // namespace quorvel::comparison::http
