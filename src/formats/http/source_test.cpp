/*
 * Checks how `source` splits a text into its form and which written numbers `body_spellings`
 * reports. The spelling tests go through a helper that parses the text, finds the spellings from
 * its layout and requires `parse` to have kept the same ones, so both ways of finding them are
 * held together on every input given to it.
 */
#include "formats/http/source.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/value/tree_bridge.hpp"

#include "formats/http/message.hpp"

namespace quorvel::comparison::http {
namespace {

TEST(HttpSource, SplitsARawResponseAsWritten) {
  const HttpSource s = source("HTTP/1.1 200 OK\r\nContent-Type: a\r\n\r\nx");
  const auto* r = std::get_if<HttpSourceResponse>(&s.form);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->version, "HTTP/1.1");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->reason, "OK");
  ASSERT_EQ(r->headers.size(), 1u);
  EXPECT_EQ(r->headers[0], (HttpSourceHeader{"content-type", "a", "Content-Type: a"}));
  EXPECT_EQ(r->separator, "\r\n\r\n");
  EXPECT_EQ(r->body, "x");
  EXPECT_TRUE(r->crlf);
}

TEST(HttpSource, StatusPiecesAndSkippedLines) {
  // std::get throws when the text is read as another form, so each use also checks that it is a
  // raw response.
  const auto response = [](std::string_view text) { return std::get<HttpSourceResponse>(source(text).form); };
  const HttpSourceResponse alone = response("HTTP/1.1 200");
  EXPECT_EQ(alone.reason, "");
  EXPECT_TRUE(alone.headers.empty());
  EXPECT_EQ(alone.separator, "");
  EXPECT_EQ(alone.body, "");
  EXPECT_EQ(response("HTTP/1.1 +200 OK").status, 200);
  EXPECT_EQ(response("HTTP/1.1 70000 OK").status, std::nullopt);
  EXPECT_EQ(response("HTTP/1.1 2xx OK").status, std::nullopt);
  // An unreadable code does not affect the reason, which is cut out by its place after the second
  // space.
  EXPECT_EQ(response("HTTP/1.1 2xx OK").reason, "OK");
  EXPECT_EQ(response("HTTP/1.1 200 OK\nA: 1\nskipped\nB: 2\n\n").headers.size(), 2u);
}

TEST(HttpSource, OtherShapes) {
  EXPECT_TRUE(std::holds_alternative<HttpSource::Text>(source("GET / HTTP/1.1\n\n").form));
  EXPECT_TRUE(std::holds_alternative<HttpSource::Text>(source("").form));
  EXPECT_TRUE(std::holds_alternative<HttpSource::Text>(source("[1]").form));
  EXPECT_TRUE(std::holds_alternative<HttpSource::Json>(source(R"({"status": 1, "body": 2})").form));
}

value::SpellingTable by_pointer(value::SpellingTable table) {
  std::ranges::sort(table, {}, &value::NumberSpelling::pointer);
  return table;
}

// The spellings kept from reading are the ones the layout finds. Reading lists them in the
// document's order, where a repeated name's value stands at its first place; the order carries
// nothing, as they are looked up by pointer.
value::SpellingTable spellings(std::string_view text) {
  const auto parsed = parse(text, "Left");
  auto table = body_spellings(text, value::to_value(parsed->document.root()));
  EXPECT_EQ(by_pointer(parsed->spellings), by_pointer(table)) << text;
  return table;
}

TEST(BodySpellings, ARepeatedNameKeepsItsLastValuesSpelling) {
  // There is no status member, so the whole object is the body. Both numbers are beyond the range
  // of a double, and for `a` the second value wins.
  EXPECT_EQ(by_pointer(spellings(R"({"a": 1, "b": 1e401, "a": 2e401})")),
            (value::SpellingTable{{"/body/a", "2e401"}, {"/body/b", "1e401"}}));
}

TEST(BodySpellings, KeepWrittenDigitsUnderBody) {
  // The nearest double is written shortest as 0.1, so the last digit survives only in the
  // spelling. A bare number is the body itself, hence the pointer "/body".
  EXPECT_EQ(spellings("HTTP/1.1 200 OK\n\n0.10000000000000000001"),
            (value::SpellingTable{{"/body", "0.10000000000000000001"}}));
  EXPECT_EQ(spellings("HTTP/1.1 200 OK\r\n\r\n{\"a\": [0.10000000000000000001]}\r\n"),
            (value::SpellingTable{{"/body/a/0", "0.10000000000000000001"}}));
  EXPECT_EQ(spellings("POST / HTTP/1.1\n\n[0.10000000000000000001]"),
            (value::SpellingTable{{"/body/0", "0.10000000000000000001"}}));
  EXPECT_EQ(spellings(R"({"status": 1, "body": "[0.10000000000000000001]"})"),
            (value::SpellingTable{{"/body/0", "0.10000000000000000001"}}));
  // Only the last `body` counts, so the first one's number is not listed.
  EXPECT_EQ(spellings(R"({"status": 1, "body": 0.1000000000000000000, "body": [0.10000000000000000001]})"),
            (value::SpellingTable{{"/body/0", "0.10000000000000000001"}}));
  EXPECT_TRUE(spellings("plain 0.10000000000000000001").empty());
}

}  // namespace
}  // namespace quorvel::comparison::http
