#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// What the comment scanner and the tokenizer know of each language of the catalog: fixed tables
// keyed by the catalog's lower-case names, compared byte for byte.
namespace quorvel::comparison::syntax {

struct BlockComment {
  std::string_view open;
  std::string_view close;
  friend bool operator==(const BlockComment&, const BlockComment&) = default;
};

// How whitespace and line ends become tokens.
enum class Layout : std::uint8_t {
  Free,         // they yield none
  Lines,        // every line end is a token
  Indentation,  // line ends and indentation are tokens, outside brackets only
  Verbatim,     // every line end and every whitespace run is a token with its exact text
};

// The tokenizer's view of a language. Lists refer to static data; quote lists hold one ASCII
// quote character per byte.
struct LanguageProfile {
  std::span<const std::string_view> line_comments;
  std::span<const BlockComment> block_comments;
  std::string_view multiline_quotes;
  Layout layout = Layout::Free;
  bool triple_quotes = false;
  bool inline_spaces = false;
  bool yaml_spacing = false;
  bool raw_strings = false;
  bool heredocs = false;
};

// Where a line-comment marker counts.
enum class CommentPosition : std::uint8_t {
  Anywhere,
  AfterSpace,  // at the start of the text or right after a whitespace character
  LineStart,   // only when nothing but whitespace precedes it on its line
};

enum class EscapeStyle : std::uint8_t {
  Backslash,                // in every string
  BackslashInDoubleQuotes,  // only in strings opened by a double quote
  NoBackslash,              // never: a doubled quote ends one string and opens the next
};

// The comment scanner's view of a language: its comment markers and the string forms it must
// step over so that markers inside strings are not taken for comments.
struct CommentSyntax {
  std::span<const std::string_view> line_comments;
  std::span<const BlockComment> block_comments;
  std::string_view quotes;
  std::string_view multiline_quotes;
  CommentPosition comment_position = CommentPosition::Anywhere;
  EscapeStyle escapes = EscapeStyle::Backslash;
  bool nested_comments = false;
  bool triple_quotes = false;
  bool verbatim_strings = false;      // @"…": spans lines, no backslash escapes
  bool raw_strings = false;           // r#"…"#, br"…"
  bool heredocs = false;              // <<MARKER
  bool regex_literals = false;        // /…/ where an expression may start
  bool escaped_markers = false;       // a marker right after a backslash opens nothing
  bool yaml_quotes = false;           // quotes open strings only after whitespace or YAML punctuation
  bool yaml_block_scalars = false;    // the caller leaves block scalars out of the scan
  bool attribute_brackets = false;    // "#[" opens no "#" comment
  bool long_brackets = false;         // --[[ … ]] comments and [[ … ]] strings, with = levels
  bool prefixed_raw_strings = false;  // R"delimiter( … )delimiter" and its u8, u, U, L forms
};

// The tokenizer profile of a language; names the table does not list get the default profile.
LanguageProfile profile_for(std::string_view language) noexcept;

// The comment syntax of a language, for the 101 languages whose comments are known; none for
// every other name, "plaintext" and names the language catalog does not know.
std::optional<CommentSyntax> comment_syntax(std::string_view language);

}  // namespace quorvel::comparison::syntax
