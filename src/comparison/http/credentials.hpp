#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>

#include "value/value.hpp"

namespace quorvel::comparison::http {

// Headers whose values are credentials: never shown, never written.
inline constexpr std::array<std::string_view, 7> CREDENTIAL_HEADERS{
    "authorization", "proxy-authorization", "cookie", "set-cookie", "set-cookie2", "x-api-key", "x-auth-token"};

// What stands in for a credential value: eight bullets.
inline constexpr std::string_view MASK = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// Whether a value path of the HTTP value form lies at or under a credential header.
bool is_credential_path(std::string_view path);

// The message text with every credential value replaced by the mask, the rest byte for byte: a
// raw message line by line, the JSON form value by value.
std::string redact_credentials(std::string_view text);

// The values of name/value header objects whose name is a credential header, anywhere in a
// JSON-form message: a value may come before its name, so the rewrite needs them first.
using CredentialValues = std::unordered_set<std::string>;
CredentialValues listed_credential_values(const value::Value& v);
void collect_listed_credential_values(const value::Value& v, CredentialValues& set);

}  // namespace quorvel::comparison::http
