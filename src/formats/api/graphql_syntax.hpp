#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The syntax of a GraphQL document as the language's grammar gives it: type system definitions
// and extensions, and operations and fragments. The schema reader itself is lenient and reads
// any text; this check refuses a text the grammar does not allow before it is compared, so that
// a schema cut short or followed by stray text is not taken for a smaller schema.
namespace quorvel::comparison::api {

struct GraphqlSyntaxError {
  std::string reason;  // "unexpected \"}\"", "unexpected end of text", ...
  std::size_t line = 1;
  std::size_t column = 1;  // in characters, from 1
};

// The first place where the text leaves the grammar, or none.
std::optional<GraphqlSyntaxError> graphql_syntax_error(std::string_view text);

}  // namespace quorvel::comparison::api
