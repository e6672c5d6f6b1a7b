/*
 * Builds the beyond-limits error for a document nested deeper than its reader allows.
 */
#include "base/value/nesting_refusal.hpp"

#include <fmt/format.h>

#include "base/encodings/text_scan.hpp"

namespace quorvel::value {

namespace {

// The places take the side, the format and the limit, in the order `fmt::format` receives them.
constexpr std::string_view nesting_refusal_template = "The {} {} is nested more than {} levels deep, which is not supported";

}  // namespace

errors::AppError nesting_refusal(std::string_view side, std::string_view format, std::size_t limit) {
  return errors::AppError::source_beyond_limits(
      fmt::format(nesting_refusal_template, encodings::ascii_lower(side), format, limit));
}

}  // namespace quorvel::value
