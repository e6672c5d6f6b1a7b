/*
 * Checks `parse` and the small helpers beside it. Two tables do most of the work: one gives each
 * input shape with the compact JSON and the two flags it must yield, the other gives malformed raw
 * messages with their exact error words. The remaining tests call the helpers directly and send in
 * a body that cannot be read as JSON, which must survive as a string.
 */
#include "formats/http/message.hpp"

#include <gtest/gtest.h>

#include "base/value/tree_bridge.hpp"

#include "base/value/json_writer.hpp"

namespace quorvel::comparison::http {
namespace {

// One row of the table. `name` only labels a failure; `version` and `reason` are the expected
// flags, which can be true while the value has no such member, as in the "no phrase" row.
struct Shape {
  const char* name;
  std::string text;
  std::string value;  // compact JSON of the value form
  bool version;
  bool reason;
};

TEST(HttpMessage, ReadsEachShapeIntoTheValueForm) {
  // The rows also fix where one shape stops and the next begins: a line that misses the request
  // form by one detail, such as a lower-case method, is no error but becomes a body with a null
  // status.
  const Shape shapes[] = {
      {"request", "GET /a HTTP/1.1\nAccept: x\naccept: y\n\n{\"n\": 1}\n",
       R"({"httpVersion":"HTTP/1.1","method":"GET","target":"/a","headers":{"accept":["x","y"]},"body":{"n":1}})", true,
       false},
      {"crlf response", "HTTP/1.1 200 OK\r\nContent-Type: a\r\n\r\nplain\r\n",
       R"({"httpVersion":"HTTP/1.1","status":200,"statusText":"OK","headers":{"content-type":["a"]},"body":"plain"})", true,
       true},
      {"no phrase", "HTTP/1.1 204\n", R"({"httpVersion":"HTTP/1.1","status":204,"headers":{},"body":""})", true, true},
      {"inner spaces kept", "HTTP/1.1 404 Not  Found \n\n",
       R"({"httpVersion":"HTTP/1.1","status":404,"statusText":"Not  Found","headers":{},"body":""})", true, true},
      {"code 007", "HTTP/1.1 007 X\n", R"({"httpVersion":"HTTP/1.1","status":7,"statusText":"X","headers":{},"body":""})",
       true, true},
      {"empty name and value", "HTTP/1.1 200 OK\nX-Trace:\n:v\n\n",
       R"({"httpVersion":"HTTP/1.1","status":200,"statusText":"OK","headers":{"":["v"],"x-trace":[""]},"body":""})", true,
       true},
      {"body lines joined", "HTTP/1.1 200 OK\n\n{\n\"a\": 1\n}\n",
       R"({"httpVersion":"HTTP/1.1","status":200,"statusText":"OK","headers":{},"body":{"a":1}})", true, true},
      {"lower-case method is text", "get /a HTTP/1.1\n", R"({"status":null,"headers":{},"body":"get /a HTTP/1.1\n"})",
       false, false},
      {"four words is text", "GET /a b HTTP/1.1", R"({"status":null,"headers":{},"body":"GET /a b HTTP/1.1"})", false,
       false},
      {"version HTTX is text", "GET /a HTTX/1.1", R"({"status":null,"headers":{},"body":"GET /a HTTX/1.1"})", false, false},
      {"empty text", "", R"({"status":null,"headers":{},"body":""})", false, false},
      {"json array", "[1, 2]", R"({"status":null,"headers":{},"body":[1,2]})", false, false},
      {"status without headers or body", R"({"status": 200})",
       R"({"status":null,"headers":{},"body":{"status":200}})", false, false},
      {"byte order mark", "\xEF\xBB\xBFHTTP/1.1 200 OK\n",
       R"({"httpVersion":"HTTP/1.1","status":200,"statusText":"OK","headers":{},"body":""})", true, true},
      {"json form", R"({"statusCode": "404", "headers": {"Set-Cookie": ["a", "b"], "X-N": 5}, "body": "[1, 2]"})",
       R"({"status":"404","headers":{"set-cookie":["a","b"],"x-n":["5"]},"body":[1,2]})", false, false},
      {"json form null version", R"({"status": 200, "httpVersion": null, "statusMessage": "  ", "body": 1})",
       R"({"status":200,"headers":{},"body":1})", true, true},
      {"json form numeric version", R"({"status": 200, "httpVersion": 2, "statusText": " OK ", "body": null})",
       R"({"httpVersion":"HTTP/2","status":200,"statusText":"OK","headers":{},"body":null})", true, true},
      {"json form header list",
       R"({"status": 200, "headers": [{"name": "Accept", "value": ["a", "b"]}, {"name": 1, "value": "x"}, "bare"]})",
       R"({"status":200,"headers":{"accept":["[\"a\",\"b\"]"]},"body":null})", false, false},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const auto parsed = parse(shape.text, "Left");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().describe();
    // Comparing the written text checks types and order along with the content: a status of 7
    // differs from "7", and the empty header name must stand before x-trace.
    EXPECT_EQ(value::to_compact_json(value::to_value(parsed->document.root())), shape.value);
    EXPECT_EQ(parsed->has_http_version, shape.version);
    EXPECT_EQ(parsed->has_reason_phrase, shape.reason);
  }
}

TEST(HttpMessage, MalformedRawMessagesGiveTheirSentences) {
  // A text that starts as a raw message but breaks its rules is an error instead of a body. In the
  // second row the two spaces leave an empty word where the code belongs, which counts as no
  // status code, whereas "+20" has three characters and still fails because the plus is not a
  // digit.
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/1.1", "Left response has no status code"},
      {"HTTP/1.1  OK", "Left response has no status code"},
      {"HTTP/1.1 2OO OK", "Left status code \"2OO\" is not a three-digit number"},
      {"HTTP/1.1 +20 OK", "Left status code \"+20\" is not a three-digit number"},
      {"HTTP/1.1 2000", "Left status code \"2000\" is not a three-digit number"},
      {"HTTP/1.1 200 OK\nA: b\n c\n", "Left response contains an invalid header"},
      {"GET / HTTP/1.1\nnocolon\n", "Left request contains an invalid header"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = parse(text, "Left");
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind(), errors::AppError::Kind::InvalidHttpResponse);
    EXPECT_EQ(parsed.error().text(), message);
    // The label's capital stays in the sentence, while the side itself is given in lower case.
    EXPECT_EQ(parsed.error().side(), "left");
  }
}

TEST(HttpMessage, Helpers) {
  EXPECT_EQ(normalized_http_version("1.1"), "HTTP/1.1");
  EXPECT_EQ(normalized_http_version(" HTTP/2 "), "HTTP/2");
  EXPECT_EQ(normalized_http_version(""), "");
  EXPECT_EQ(header_value(value::Value(true)), "true");
  EXPECT_EQ(header_value(value::Value()), "null");
  EXPECT_EQ(header_value(value::Value("a b")), "a b");
  // A lone space is not a JSON value, so the text itself is kept.
  EXPECT_TRUE(semantic_body(" ").is_string());
  EXPECT_TRUE(semantic_body("[1]").is_array());
}

TEST(HttpMessage, BodiesDeeperThanTheReaderReadsStayText) {
  const std::string deep(600, '[');
  // 600 opening brackets with nothing to close them are not a JSON value. Parsing must still
  // succeed, with the body kept unchanged as a string.
  const auto parsed = parse("HTTP/1.1 200 OK\n\n" + deep, "Right");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->document.root().get("body")->as_string(), deep);
}

}  // namespace
}  // namespace quorvel::comparison::http
