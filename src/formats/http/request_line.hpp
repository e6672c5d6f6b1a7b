#pragma once

#include <optional>
#include <string_view>

namespace quorvel::comparison::http {

// The three words of a request line, as views into the line.
struct RequestLine {
  std::string_view method;
  std::string_view target;
  std::string_view version;
};

// The line split at white space when it is a request line: exactly three words, a method of 3 to
// 20 bytes of upper-case letters, digits and hyphens starting with a letter, and a version that
// begins with "HTTP/". The target is not checked.
std::optional<RequestLine> request_line(std::string_view line);

}  // namespace quorvel::comparison::http
