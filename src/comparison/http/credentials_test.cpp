/*
 * Checks which value paths count as credentials and what masking does to raw and JSON messages.
 * The expected texts are spelled out in full, so a change to spacing, line breaks or key case
 * outside the masked values fails as well.
 */
#include "comparison/http/credentials.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::comparison::http {
namespace {

// Held as a string so that it can be joined to the literals with "+"; the quoted form is what the
// JSON route writes.
const std::string M(MASK);
const std::string QM = "\"" + M + "\"";

// Paths are matched in lower case, in dotted or bracketed form, and directly under "$.headers":
// the same name under "$.body" is no match.
TEST(CredentialPaths, MatchHeaderMembersAndTheirItems) {
  const std::pair<const char*, bool> cases[] = {
      {"$.headers.authorization", true},
      {"$.headers.cookie[1]", true},
      {"$.headers[\"set-cookie\"][0]", true},
      {"$.headers[\"x-api-key\"]", true},
      {"$.headers.cookies", false},
      {"$.headers", false},
      {"$.body.authorization", false},
      {"$.headers.Authorization", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_credential_path(path), expected) << path;
}

// The text starting with "[" takes the raw route, where the part before its first colon is not a
// header name, so it comes back unchanged.
TEST(RedactCredentials, RawLinesKeepTheirNameAndEnding) {
  const std::pair<std::string, std::string> cases[] = {
      {"Authorization: Bearer abc\r\n", "Authorization: " + M + "\r\n"},
      {"  COOKIE : a=b\n", "  COOKIE : " + M + "\n"},
      {"Authorization:", "Authorization: " + M},
      {"GET http://x:1/ HTTP/1.1\nAccept: a\n", "GET http://x:1/ HTTP/1.1\nAccept: a\n"},
      {"HTTP/1.1 200 OK\n\ncookie: in the body\n", "HTTP/1.1 200 OK\n\ncookie: " + M + "\n"},
      {"[{\"cookie\": 1}]", "[{\"cookie\": 1}]"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(redact_credentials(text), expected) << text;
}

// Numbers and booleans turn into the quoted mask while null stays. The last case is cut off before
// its closing brace, so it cannot be parsed and is masked by its key alone, with its byte-order
// mark kept.
TEST(RedactCredentials, JsonFormMasksValuesAndKeepsLayout) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"headers": {"Authorization": "Bearer x", "Accept": "a"}})",
       R"({"headers": {"Authorization": )" + QM + R"(, "Accept": "a"}})"},
      {R"({"headers": {"cookie": [ "a",  "b" ]}})", R"({"headers": {"cookie": [ )" + QM + ",  " + QM + R"( ]}})"},
      {R"({"headers": {"x-api-key": 12, "cookie": true}})",
       R"({"headers": {"x-api-key": )" + QM + R"(, "cookie": )" + QM + "}}"},
      {R"({"headers": {"cookie": null, "a": 1}})", R"({"headers": {"cookie": null, "a": 1}})"},
      {R"({"headers": {"cookie": {"k": "v", "n": 2}}})", R"({"headers": {"cookie": {"k": )" + QM + R"(, "n": )" + QM + "}}}"},
      // The value before its name is known only from the listed values; an unrelated header holding
      // the same value is masked too.
      {R"({"headers": [{"name": "Cookie", "value": "c1"}, {"value": "s1", "name": "Set-Cookie"}, {"name": "Accept", "value": "s1"}]})",
       R"({"headers": [{"name": "Cookie", "value": )" + QM + R"(}, {"value": )" + QM +
           R"(, "name": "Set-Cookie"}, {"name": "Accept", "value": )" + QM + "}]}"},
      {"\xEF\xBB\xBF {\"authorization\": \"x\"", "\xEF\xBB\xBF {\"authorization\": " + QM},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(redact_credentials(text), expected) << text;
}

}  // namespace
}  // namespace quorvel::comparison::http
