#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/structured_difference.hpp"
#include "base/value/tree.hpp"

// GraphQL schemas in SDL form, read by a lightweight reader that never fails: type, input,
// interface and enum definitions become {"types": {Name: {field: signature, ...}}}; unions,
// scalars, directives, schema blocks and extensions are passed over, and a warning says so.
namespace quorvel::comparison::api {

// One lexical token: a word (a name, a number, a dashed or dotted name, or a whole string literal
// with its quotes) or one punctuation character. The text is a view into the stripped text.
struct Token {
  enum class Kind : unsigned char { Word, Symbol };
  Kind kind = Kind::Word;
  std::string_view text;

  bool is_word() const noexcept { return kind == Kind::Word; }
  bool is_word(std::string_view word) const noexcept { return kind == Kind::Word && text == word; }
  bool is_symbol(std::string_view symbol) const noexcept { return kind == Kind::Symbol && text == symbol; }
  bool is_symbol(char symbol) const noexcept { return kind == Kind::Symbol && text.size() == 1 && text[0] == symbol; }
  friend bool operator==(const Token&, const Token&) = default;
};

// The text without comments; descriptions become one space each; string values after ":" or "="
// and inside list brackets are kept in one escaped form, whichever quoting they were written in.
std::string strip_graphql_comments_and_strings(std::string_view text);

// The tokens of a stripped text: white space and commas separate them.
std::vector<Token> graphql_tokens(std::string_view stripped);

// The tree of a schema and the reader's warnings (none, or one for constructs it passes over).
// `label` ("Left" or "Right") names the side in the warning.
struct GraphqlSchema {
  value::Document tree;
  std::vector<std::string> warnings;
};
GraphqlSchema parse_graphql(std::string_view label, std::string_view text);
// The same when the text was stripped already.
GraphqlSchema parse_stripped_graphql(std::string_view label, std::string_view text, std::string_view stripped);

// "type", "input" or "interface" (or "type" for anything else), then " implements " and the
// implemented interfaces sorted and joined with " & " when there are any.
std::string graphql_kind_text(const value::Node& type);

// A changed record for each type on both sides whose kind text differs, in left order, at
// $.types.NAME; `left` and `right` are the two "types" objects as read.
std::vector<domain::StructuredDifference> graphql_kind_changes(const value::Node& left, const value::Node& right);

// Whether a stripped text has a line that begins a union, extension, directive, scalar or schema,
// which the reader passes over.
bool has_unparsed_graphql_constructs(std::string_view stripped);

// Whether the two texts, stripped, differ in any token or in their number of tokens.
bool graphql_text_differs(std::string_view left, std::string_view right);

}  // namespace quorvel::comparison::api
