/*
 * Runs whole message texts through compare and checks the paths, sentences, ids and notes that
 * come back. One helper applies the default ignored headers and fails the test when a text cannot
 * be compared; another reduces the differences to the parts that are worded. Messages are given
 * both as raw HTTP and as a JSON form with status and body.
 */
#include "engines/http/comparison.hpp"

#include <gtest/gtest.h>

#include "base/value/tree_bridge.hpp"

#include "base/value/json_writer.hpp"

namespace quorvel::comparison::http {
namespace {

domain::StructuredComparisonResult compared(std::string_view left, std::string_view right) {
  auto result = compare(left, right, HttpCompareOptions::with_default_ignored_headers());
  // error() is evaluated just when the expectation fails, as it may not be called on a result that
  // has a value.
  EXPECT_TRUE(result.has_value()) << result.error().describe();
  return std::move(*result);
}

struct Worded {
  std::string path;
  std::string description;
  std::optional<std::string> display_path;
};

std::vector<Worded> worded(const domain::StructuredComparisonResult& result) {
  std::vector<Worded> out;
  for (const auto& d : result.differences) out.push_back({d.path, d.description, d.display_path});
  return out;
}

TEST(HttpComparison, VolatileHeadersAreIgnoredWithoutNotes) {
  const auto result = compared("HTTP/1.1 200 OK\nDate: a\nServer: x\n\n{}", "HTTP/1.1 200 OK\nDate: b\nServer: y\n\n{}");
  EXPECT_TRUE(result.differences.empty());
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_TRUE(result.notes.empty());
  // No ignored header is present on either side here, so the notes that ignoring them changed
  // nothing must be cleaned away.
  EXPECT_TRUE(compared("HTTP/1.1 200 OK\n\n1", "HTTP/1.1 200 OK\n\n1").notes.empty());
}

TEST(HttpComparison, StartLineAndHeadersAreWorded) {
  const auto result = compared("HTTP/1.1 200 OK\nContent-Type: a\nAuthorization: s1\n\n",
                               "HTTP/1.1 404 Not Found\nContent-Type: b\nAuthorization: s2\nX-New: 1\n\n");
  const auto words = worded(result);
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[0].description, "Status code changed from 200 to 404");
  EXPECT_EQ(words[1].description, "Reason phrase changed from \"OK\" to \"Not Found\"");
  EXPECT_EQ(words[2].description, "Header authorization changed");
  EXPECT_EQ(words[2].display_path, "authorization");
  // The path keeps the index of the changed value, while the sentence and the display path name
  // the header alone.
  EXPECT_EQ(words[3].path, "$.headers[\"content-type\"][0]");
  EXPECT_EQ(words[3].description, "Header content-type changed from \"a\" to \"b\"");
  EXPECT_EQ(words[3].display_path, "content-type");
  EXPECT_EQ(words[4].path, "$.headers[\"x-new\"]");
  // The header is new as a whole, so its value is the list and not one string.
  EXPECT_EQ(words[4].description, "Header x-new added: [\"1\"]");
  for (const auto& w : words) {
    EXPECT_EQ(w.description.find("s1"), std::string::npos);
    EXPECT_EQ(w.description.find("s2"), std::string::npos);
  }
}

TEST(HttpComparison, VersionAndReasonOnlyWhenBothStateThem) {
  const auto result = compared("HTTP/1.0 200 OK\n\n1", R"({"status": 201, "body": 2})");
  const auto words = worded(result);
  // The JSON form on the right states neither version nor reason phrase, so those two differences
  // are dropped and status and body remain.
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].description, "Status code changed from 200 to 201");
  EXPECT_EQ(result.differences[0].id, 0u);
  EXPECT_EQ(result.differences[1].id, 1u);
  EXPECT_EQ(result.summary.changed, 2u);
  EXPECT_EQ(domain::counted_total(result.summary), 2u);
}

TEST(HttpComparison, RequestAgainstResponse) {
  const auto words = worded(compared("GET /a HTTP/1.1\n\n", "HTTP/1.0 200 OK\n\n"));
  std::vector<std::string> descriptions;
  for (const auto& w : words) descriptions.push_back(w.description);
  // The request has no reason phrase, so the "OK" of the response is not listed as added.
  EXPECT_EQ(descriptions, (std::vector<std::string>{"HTTP version changed from HTTP/1.1 to HTTP/1.0", "Method removed: GET",
                                                    "Request target removed: /a", "Status code added: 200"}));
}

TEST(HttpComparison, AStatusThatReadsTheSameKeepsTheEngineWords) {
  const auto result = compared(R"({"status": "404", "body": null})", "HTTP/1.1 404 Not Found\n\n");
  ASSERT_FALSE(result.differences.empty());
  const auto& status = result.differences[0];
  EXPECT_EQ(status.path, "$.status");
  // The left status is the string "404" and the right one the number 404; both would read as 404
  // in the sentence.
  EXPECT_NE(status.description, "Status code changed from 404 to 404");
  EXPECT_EQ(status.description.find("Status code"), std::string::npos);
}

TEST(HttpComparison, TheLeftErrorComesFirst) {
  // Both texts are faulty, so the message shows which side is reported.
  const auto result = compare("HTTP/1.1 2x\n", "HTTP/1.1\n", HttpCompareOptions::with_default_ignored_headers());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "Left status code \"2x\" is not a three-digit number");
}

TEST(HttpComparison, BodyNumbersCompareByTheirDigits) {
  // The two numbers round to the same double, so a difference can be found just from their digits.
  const auto result = compared("HTTP/1.1 200 OK\n\n[0.10000000000000000001]", "HTTP/1.1 200 OK\n\n[0.10000000000000000002]");
  ASSERT_EQ(result.differences.size(), 1u);
  EXPECT_EQ(result.differences[0].path, "$.body[0]");
}

TEST(HttpComparison, DifferingIgnoredHeaders) {
  const auto left = value::Value(value::Object::from_pairs({{"headers", value::Value(value::Object::from_pairs(
                                                                           {{"date", value::Value("a")}}))}}));
  const auto right = value::Value(value::Object::from_pairs({{"headers", value::Value::object()}}));
  // date is "a" against a missing header, which counts as null, so it differs; server is missing
  // on both sides and is equal.
  EXPECT_EQ(differing_headers(value::from_value(left).root(), value::from_value(right).root(), {"date", "server"}),
            (std::vector<std::string>{"date"}));
}

}  // namespace
}  // namespace quorvel::comparison::http
