/*
 * Checks credential masking at three levels: the test on value paths, the rewrite of whole message
 * texts, and the walk over a value tree that applies that rewrite to its strings. The text cases
 * compare complete outputs, so a change to a key, a space or a line break fails just as a leaked
 * value does. The last test looks at the set of listed values that the JSON rewrite consults when
 * a value stands before its name.
 */
#include "formats/http/credentials.hpp"

#include <gtest/gtest.h>

#include <string>

#include "formats/json/syntax.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::http {
namespace {

const std::string M(MASK);
// The JSON rewrite puts a quoted mask in place of numbers and booleans too, so 12 and true both
// become this string.
const std::string QM = "\"" + M + "\"";

// Plain names are compared byte for byte, which is why the capitalised Authorization fails, and
// the next byte must end the name or be "[" or ".", which rules out cookies. A quoted name is
// decoded and judged by what follows its last line break, so the order of the two joined names
// decides the result.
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
      // A lone carriage return joined the credential's line to the one before it.
      {"$.headers[\"content-type\\rx-api-key\"]", true},
      {"$.headers[\"content-type\\r\\nauthorization\"][0]", true},
      {"$.headers[\"x-api-key\\rcontent-type\"]", false},
      {"$.headers[\"content type\"]", false},
      {"$.headers[\"unclosed", false},
  };
  // The streamed path names the failing case, and EXPECT lets the remaining ones run.
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_credential_path(path), expected) << path;
}

TEST(RedactCredentials, RawLinesKeepTheirNameAndEnding) {
  // The name is copied up to the colon, so the space in "  COOKIE :" survives, and an empty value
  // still gains a mask. The array text does not open with "{", so it goes through line masking,
  // where the text before its colon is no header name.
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

TEST(RedactCredentials, JsonFormMasksValuesAndKeepsLayout) {
  // In the cookie array, the key turns masking on, "[" raises the depth to 1, both strings are
  // masked, and "]" turns masking off. At depth 0 a single value ends it, so "Accept" stays. A
  // null is kept as null.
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

TEST(RedactCredentials, HeaderLinesAreMaskedWhereverTheyStand) {
  // U+212A, the Kelvin sign, lowers to a plain "k", and U+00A0 is trimmed for the comparison only;
  // both stay in the output.
  const std::pair<std::string, std::string> cases[] = {
      // A request without its version, a comment first, a lower-case method: no message, same lines.
      {"GET https://api.example.com/users\nAuthorization: Bearer s\n", "GET https://api.example.com/users\nAuthorization: " + M + "\n"},
      {"### note\nget /a HTTP/1.1\nX-Api-Key: s\n", "### note\nget /a HTTP/1.1\nX-Api-Key: " + M + "\n"},
      // Lone carriage returns end lines as much as line feeds do.
      {"GET / HTTP/1.1\rAuthorization: s\rCookie: c\r\r", "GET / HTTP/1.1\rAuthorization: " + M + "\rCookie: " + M + "\r\r"},
      // One matcher for every name: white space trimmed and Unicode case folding.
      {"X-Api-\u212Aey: s\n", "X-Api-\u212Aey: " + M + "\n"},
      {"\u00A0Cookie\u00A0: s\n", "\u00A0Cookie\u00A0: " + M + "\n"},
      {"X-Api-Keys: s\n", "X-Api-Keys: s\n"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(redact_credentials(text), expected) << text;
}

TEST(RedactCredentials, JsonFormBehindACommentIsStillMasked) {
  // The two long numbers differ only in their last digit. Read as doubles they would be equal, and
  // the second, under "A", would be masked as well.
  const std::pair<std::string, std::string> cases[] = {
      {R"(/* c */ {"headers": {"Authorization": "s"}})", R"(/* c */ {"headers": {"Authorization": )" + QM + "}}"},
      {"// c\n{\"headers\": {\"cookie\": /* c */ \"s\"}}", "// c\n{\"headers\": {\"cookie\": /* c */ " + QM + "}}"},
      {"{\"headers\": {\"X-Api-\u212Aey\": \"s\"}}", "{\"headers\": {\"X-Api-\u212Aey\": " + QM + "}}"},
      // A listed value before its name keeps every digit of a long number.
      {R"({"headers": [{"value": 123456789012345678901234567890, "name": "Cookie"}, {"name": "A", "value": 123456789012345678901234567891}]})",
       R"({"headers": [{"value": )" + QM + R"(, "name": "Cookie"}, {"name": "A", "value": 123456789012345678901234567891}]})"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(redact_credentials(text), expected) << text;
}

TEST(RedactCredentials, TextsInAShownValueAreMasked) {
  value::Value shown = value::Value::object();
  shown["body"] = value::Value("GET /u\nAuthorization: Bearer s\n");
  shown["list"] = value::Value(value::Array{value::Value("a\rCookie: s"), value::Value("plain")});
  // Edits the tree in place, going down into objects and arrays; "plain" has no colon and is left
  // before any rewrite.
  redact_texts(shown);
  EXPECT_EQ(shown["body"].as_string(), "GET /u\nAuthorization: " + M + "\n");
  EXPECT_EQ(shown["list"].as_array()[0].as_string(), "a\rCookie: " + M);
  EXPECT_EQ(shown["list"].as_array()[1].as_string(), "plain");
}

TEST(ListedCredentialValues, KeepEveryDigitOfALongNumber) {
  const auto read = json::syntax::read_document(
      R"({"headers": [{"name": "Cookie", "value": [123456789012345678901234567890, "t"]}, {"name": "A", "value": "u"}]})");
  // Stops the test here on a failed read, since the next line dereferences the result.
  ASSERT_TRUE(read);
  const CredentialValues listed = listed_credential_values(read->document.root());
  // An array under "value" adds each of its items, the number as its digits; "u" is left out
  // because its object is named "A".
  EXPECT_EQ(listed, (CredentialValues{"123456789012345678901234567890", "t"}));
}

}  // namespace
}  // namespace quorvel::comparison::http
