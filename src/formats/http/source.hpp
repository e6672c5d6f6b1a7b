#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/value/spelling_table.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::http {

// One header line of a raw response as written.
struct HttpSourceHeader {
  std::string name;   // before the first colon, trimmed and lower-cased
  std::string value;  // after it, trimmed
  std::string line;   // the whole line without its break
  friend bool operator==(const HttpSourceHeader&, const HttpSourceHeader&) = default;
};

// The layout of a raw response: its pieces as written, byte for byte.
struct HttpSourceResponse {
  std::string version;
  std::optional<std::uint16_t> status;
  std::string reason;
  std::vector<HttpSourceHeader> headers;
  // From the end of the last line before the blank line to the body's first byte.
  std::string separator;
  std::string body;
  bool crlf = false;
};

// How a message text is laid out: the JSON form as read, a raw response in pieces, or any other
// text whole (a raw request among them).
struct HttpSource {
  struct Json {
    value::Value object;
  };
  struct Text {
    std::string text;
  };
  std::variant<Json, HttpSourceResponse, Text> form;
};

HttpSource source(std::string_view text);

// The written numbers of a message's body whose doubles say less, at pointers under "/body".
// `parsed` is the HTTP value form `parse` made of the same text.
value::SpellingTable body_spellings(std::string_view text, const value::Value& parsed);

}  // namespace quorvel::comparison::http
