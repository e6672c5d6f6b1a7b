#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/structured_comparison_result.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/tree.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::http {

struct HttpCompareOptions {
  // Header names left out on both sides; only the text before a ":" counts, in any letter case.
  std::vector<std::string> ignored_headers;

  // The headers that change with every exchange: date, server, set-cookie, set-cookie2,
  // x-request-id, traceparent.
  static HttpCompareOptions with_default_ignored_headers();
};

// Two HTTP message texts read into the HTTP value form and compared by meaning on the structured
// worker thread: ignored headers left out, the version and reason phrase compared only when both
// state them, start-line and header differences worded. Fails with the left side's reading error
// first.
std::expected<domain::StructuredComparisonResult, errors::AppError> compare(std::string_view left_text,
                                                                           std::string_view right_text,
                                                                           const HttpCompareOptions& options);

// The text of a difference's value for a start-line sentence (strings quoted when asked) and
// for a header sentence (strings always quoted); none for an absent value or null.
std::optional<std::string> describe_status_line(const std::optional<value::Value>& v, bool quote_strings);
std::optional<std::string> describe_header(const std::optional<value::Value>& v);

// The members of "headers" of a parsed message whose values differ between two messages, among
// `names` in their order (a missing header counts as null).
std::vector<std::string> differing_headers(const value::Node& left, const value::Node& right,
                                           const std::vector<std::string_view>& names);

}  // namespace quorvel::comparison::http
