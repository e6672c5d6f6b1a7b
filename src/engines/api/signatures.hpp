#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Whether a changed GraphQL field signature (or SQL column text) keeps old clients working.
namespace quorvel::comparison::api {

struct GraphqlArgument {
  std::string name;
  std::string type_text;
  std::optional<std::string> default_value;
  friend bool operator==(const GraphqlArgument&, const GraphqlArgument&) = default;
};

// A signature text split into its arguments and its result type (for an input field the result
// type holds the default value, such as "Int! = 5").
struct GraphqlSignature {
  std::vector<GraphqlArgument> arguments;
  std::string result_type;
  friend bool operator==(const GraphqlSignature&, const GraphqlSignature&) = default;
};

// The signature of a text without its directives; none when it opens an argument list it never
// closes.
std::optional<GraphqlSignature> graphql_signature(std::string_view text);

// The trimmed text before the first "=" and the trimmed text after it, if any.
std::pair<std::string, std::optional<std::string>> split_default_value(std::string_view text);

// Whether `second` is `first` with zero or more "!" inserted.
bool adds_only_non_null_marks(std::string_view first, std::string_view second);

// Whether the change from `old_text` to `new_text` is compatible: result types that only gain
// non-null marks where the field is output (or only lose them where it is input on both sides,
// keeping a default), and arguments matched by name that only lose non-null marks, keep their
// defaults, and are new only when optional.
bool graphql_change_is_compatible(std::string_view old_text, std::string_view new_text, bool input_on_both_sides,
                                  bool input_on_neither_side);

}  // namespace quorvel::comparison::api
