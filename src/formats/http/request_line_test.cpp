/*
 * Checks `request_line` on one padded line and on a table of lines at the edges of what it
 * accepts, such as methods of 20 and 21 bytes.
 */
#include "formats/http/request_line.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::http {
namespace {

TEST(RequestLine, SplitsARequestLineIntoViews) {
  // The leading spaces, the run of three and the final carriage return must count as white space
  // and stay out of the parts.
  const std::string line = "  GET   /a?b=c HTTP/1.1\r";
  auto parts = request_line(line);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->method, "GET");
  EXPECT_EQ(parts->target, "/a?b=c");
  EXPECT_EQ(parts->version, "HTTP/1.1");
  // Addresses within the line show that the parts point into it, so they last no longer than the
  // line does.
  EXPECT_GE(parts->method.data(), line.data());
  EXPECT_LT(parts->version.data(), line.data() + line.size());
}

TEST(RequestLine, AcceptsOnlyTheRequestShape) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"POST /items HTTP/2", true},
      {"M-SEARCH * HTTP/1.1", true},
      {"PROPFIND2 /x HTTP/1.1", true},
      {"ABCDEFGHIJKLMNOPQRST / HTTP/1.1", true},   // 20 bytes
      {"ABCDEFGHIJKLMNOPQRSTU / HTTP/1.1", false}, // 21 bytes
      {"GE / HTTP/1.1", false},
      {"get / HTTP/1.1", false},
      {"Get / HTTP/1.1", false},
      {"1GET / HTTP/1.1", false},
      {"GET / HTTX/1.1", false},
      {"GET / http/1.1", false},
      {"GET / HTTP/1.1 extra", false},
      {"GET /", false},
      {"", false},
      {"GET\xC2\xA0/a\xE2\x80\x83HTTP/1.1", true},  // Unicode white space separates words too
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(request_line(line).has_value(), expected) << line;
}

}  // namespace
}  // namespace quorvel::comparison::http
