/*
 * Decides whether a text follows the GraphQL grammar and, if not, where it first leaves it and
 * why. A recursive descent parser pulls tokens from the lexer and holds just the next one, so the
 * grammar rules choose their way by looking at that token and move on by taking it. Nothing is
 * built along the way: a rule consumes its tokens or throws, and a failure thrown by either class
 * unwinds to the one public function, which turns it into a result. Tokens are views into the
 * caller's text, which has to stay alive during the check.
 */
#include "formats/api/graphql_syntax.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

namespace quorvel::comparison::api {

namespace {

// Lists, objects, types and selections nest at most this deep: the check recurses, and no real
// schema comes near it.
constexpr std::size_t most_depth = 256;
// A token shown in a reason is cut to this many bytes.
constexpr std::size_t most_shown = 40;

// location() compares these by exact, case-sensitive text. The array size is written out, so a new
// entry needs the number raised with it.
constexpr std::array<std::string_view, 19> directive_locations = {
    "QUERY",  "MUTATION", "SUBSCRIPTION", "FIELD",     "FRAGMENT_DEFINITION", "FRAGMENT_SPREAD", "INLINE_FRAGMENT",
    "VARIABLE_DEFINITION", "SCHEMA", "SCALAR", "OBJECT", "FIELD_DEFINITION", "ARGUMENT_DEFINITION", "INTERFACE",
    "UNION", "ENUM", "ENUM_VALUE", "INPUT_OBJECT", "INPUT_FIELD_DEFINITION"};

// End is a kind of its own, so running out of text reaches the parser as one more token that a
// rule can refuse, with a position like the others.
enum class Kind : unsigned char { End, Punctuator, Name, Int, Float, String, BlockString };

struct Token {
  Kind kind = Kind::End;
  std::string_view text;
  std::size_t line = 1;
  std::size_t column = 1;
};

// Thrown by the lexer and the parser alike. It does not derive from std::exception, so a handler
// for that type would let it pass.
struct Failed {
  GraphqlSyntaxError error;
};

// ASCII ranges only, whatever the locale: a byte of a multi-byte character such as "é" never
// begins or continues a name, and next() refuses it as an unexpected character.
bool is_name_start(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_name_continue(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Quotes a text for a reason. A cut must not split a UTF-8 character, so it moves back while the
// first byte left out is a continuation byte: with a two-byte character at offsets 39 and 40, the
// cut goes from 40 to 39 and the whole character is dropped.
std::string shown(std::string_view text) {
  if (text.size() <= most_shown) return fmt::format("\"{}\"", text);
  std::size_t cut = most_shown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("\"{}…\"", text.substr(0, cut));
}

// at_ counts bytes while column_ counts characters. Positions stay right only as long as line
// breaks go through new_line() and everything else through advance().
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // The position is recorded after the ignored text is skipped, so it is that of the token's first
  // character. At the end of the text the default kind, End, is returned, and further calls return
  // it again.
  Token next() {
    skip_ignored();
    Token token;
    token.line = line_;
    token.column = column_;
    if (at_ >= text_.size()) return token;
    const std::size_t start = at_;
    const char c = text_[at_];
    if (c == '.') {
      if (text_.substr(at_, 3) != "...") fail_here("unexpected \".\"");
      advance(3);
      return made(token, Kind::Punctuator, start);
    }
    if (std::string_view("!$&()=:@[]{|}").find(c) != std::string_view::npos) {
      advance(1);
      return made(token, Kind::Punctuator, start);
    }
    if (is_name_start(c)) {
      while (at_ < text_.size() && is_name_continue(text_[at_])) advance(1);
      return made(token, Kind::Name, start);
    }
    if (c == '-' || is_digit(c)) return number(token, start);
    if (c == '"') return string(token, start);
    fail_here(fmt::format("unexpected character {}", shown(character_at(at_))));
    return token;
  }

 private:
  // Moves by bytes but counts a column only for bytes that are not UTF-8 continuation bytes, so
  // the two bytes of "é" make one column. It stops at the end of the text.
  void advance(std::size_t bytes) {
    for (std::size_t i = 0; i < bytes && at_ < text_.size(); ++i, ++at_) {
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if ((byte & 0xC0) != 0x80) ++column_;
    }
  }

  // Does not check the length, so the caller must have seen that many bytes of line break at at_.
  void new_line(std::size_t bytes) {
    at_ += bytes;
    ++line_;
    column_ = 1;
  }

  std::string_view character_at(std::size_t at) const {
    std::size_t end = at + 1;
    while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) ++end;
    return text_.substr(at, end - at);
  }

  // Reports the present position, not the start of the token: for a string left open, that is
  // where its line ends.
  [[noreturn]] void fail_here(std::string reason) const { throw Failed{{std::move(reason), line_, column_}}; }

  Token made(Token token, Kind kind, std::size_t start) const {
    token.kind = kind;
    token.text = text_.substr(start, at_ - start);
    return token;
  }

  // Commas count as white space here, so the parser never sees one and no rule has to allow for
  // it. A comment is skipped up to its line break, which the next round then counts.
  void skip_ignored() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == ',') {
        advance(1);
      } else if (c == '\n') {
        new_line(1);
      } else if (c == '\r') {
        // A carriage return and line feed together are one line break; taken singly they would
        // count two lines.
        new_line(text_.substr(at_, 2) == "\r\n" ? 2 : 1);
      } else if (text_.substr(at_, 3) == "\xEF\xBB\xBF") {
        advance(3);
      } else if (c == '#') {
        while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') advance(1);
      } else {
        return;
      }
    }
  }

  void digits() {
    if (at_ >= text_.size() || !is_digit(text_[at_])) fail_here("a number has no digits where it needs them");
    while (at_ < text_.size() && is_digit(text_[at_])) advance(1);
  }

  // Reads an optional minus, an integer part, then an optional fraction and exponent, either of
  // which makes it a Float. "1.5e3" takes 1, then .5, then e3. "01" fails at the 1, since a
  // leading zero must stand alone.
  Token number(Token token, std::size_t start) {
    if (text_[at_] == '-') advance(1);
    if (at_ < text_.size() && text_[at_] == '0') {
      advance(1);
      if (at_ < text_.size() && is_digit(text_[at_])) fail_here("a number begins with a zero");
    } else {
      digits();
    }
    Kind kind = Kind::Int;
    if (at_ < text_.size() && text_[at_] == '.') {
      advance(1);
      digits();
      kind = Kind::Float;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      advance(1);
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) advance(1);
      digits();
      kind = Kind::Float;
    }
    // Without this check "1x" would be read as a number and then a name, with nothing to show that
    // they touched.
    if (at_ < text_.size() && (text_[at_] == '.' || is_name_start(text_[at_])))
      fail_here(fmt::format("unexpected character {} after a number", shown(character_at(at_))));
    return made(token, kind, start);
  }

  Token string(Token token, std::size_t start) {
    if (text_.substr(at_, 3) == "\"\"\"") {
      advance(3);
      while (at_ < text_.size()) {
        // An escaped triple quote is passed as one unit of four bytes; otherwise its three quotes
        // would close the string.
        if (text_.substr(at_, 4) == "\\\"\"\"") {
          advance(4);
        } else if (text_.substr(at_, 3) == "\"\"\"") {
          advance(3);
          return made(token, Kind::BlockString, start);
        } else if (text_[at_] == '\n') {
          new_line(1);
        } else if (text_[at_] == '\r') {
          new_line(text_.substr(at_, 2) == "\r\n" ? 2 : 1);
        } else {
          advance(1);
        }
      }
      fail_here("the text ends inside a block string");
    }
    advance(1);
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        advance(1);
        return made(token, Kind::String, start);
      }
      if (c == '\n' || c == '\r') fail_here("a string is not closed before its line ends");
      if (c != '\\') {
        advance(1);
        continue;
      }
      advance(1);
      // A backslash as the last byte leaves the loop and is reported as a text that ends inside a
      // string.
      if (at_ >= text_.size()) break;
      const char escaped = text_[at_];
      if (std::string_view("\"\\/bfnrt").find(escaped) != std::string_view::npos) {
        advance(1);
      } else if (escaped == 'u') {
        advance(1);
        // Two forms are accepted: one or more hex digits in braces, or exactly four without them.
        if (at_ < text_.size() && text_[at_] == '{') {
          advance(1);
          std::size_t count = 0;
          while (at_ < text_.size() && is_hex(text_[at_])) {
            advance(1);
            ++count;
          }
          if (count == 0 || at_ >= text_.size() || text_[at_] != '}') fail_here("a string holds a broken \\u escape");
          advance(1);
        } else {
          for (int i = 0; i < 4; ++i) {
            if (at_ >= text_.size() || !is_hex(text_[at_])) fail_here("a string holds a broken \\u escape");
            advance(1);
          }
        }
      } else {
        fail_here(fmt::format("a string holds the unknown escape \\{}", character_at(at_)));
      }
    }
    fail_here("the text ends inside a string");
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
};

// token_ is always the next token not yet consumed. A rule is entered with its first token there
// and leaves the token after its last one.
class Parser {
 public:
  explicit Parser(std::string_view text) : lexer_(text) { token_ = lexer_.next(); }

  void document() {
    if (token_.kind == Kind::End) return;
    while (token_.kind != Kind::End) definition();
  }

 private:
  // The token stands for a punctuator or a name with this text.
  bool is(std::string_view text) const {
    return (token_.kind == Kind::Punctuator || token_.kind == Kind::Name) && token_.text == text;
  }
  bool is_description() const { return token_.kind == Kind::String || token_.kind == Kind::BlockString; }

  [[noreturn]] void unexpected() const {
    if (token_.kind == Kind::End) throw Failed{{"unexpected end of text", token_.line, token_.column}};
    throw Failed{{fmt::format("unexpected {}", shown(token_.text)), token_.line, token_.column}};
  }

  // Reads one token ahead, so a lexical error surfaces while the token before it is being
  // consumed. In "x: \"unclosed" it is taking the colon that throws, before type() could call the
  // string unexpected.
  void take() { token_ = lexer_.next(); }
  void expect(std::string_view text) {
    if (!is(text)) unexpected();
    take();
  }
  bool skip(std::string_view text) {
    if (!is(text)) return false;
    take();
    return true;
  }
  // Accepts keywords too: they have meaning only where a rule looks for them, so a field may be
  // called "type" or "query".
  std::string_view name() {
    if (token_.kind != Kind::Name) unexpected();
    const std::string_view text = token_.text;
    take();
    return text;
  }

  // Counts one level for the lifetime of a rule's scope; types, values and selection sets share
  // the count. If the constructor throws, the destructor does not run and the count stays raised,
  // which does no harm because the failure ends the parse.
  struct Deeper {
    explicit Deeper(Parser& parser) : parser_(parser) {
      if (++parser_.depth_ > most_depth)
        throw Failed{{fmt::format("it nests more than {} levels deep", most_depth), parser_.token_.line,
                      parser_.token_.column}};
    }
    ~Deeper() { --parser_.depth_; }
    Parser& parser_;
  };

  void definition() {
    // A description may stand only before a type system definition, so one followed by "extend",
    // "query" or "{" ends in unexpected().
    if (is_description()) {
      take();
      type_system_definition(true);
      return;
    }
    if (token_.kind == Kind::Punctuator && token_.text == "{") {
      selection_set();
      return;
    }
    if (is("query") || is("mutation") || is("subscription")) {
      operation();
      return;
    }
    if (is("fragment")) {
      fragment();
      return;
    }
    if (is("extend")) {
      take();
      extension();
      return;
    }
    type_system_definition(false);
  }

  void type_system_definition(bool described) {
    if (token_.kind != Kind::Name) unexpected();
    const std::string_view keyword = token_.text;
    if (keyword == "schema") {
      take();
      const_directives();
      root_operations(true);
    } else if (keyword == "scalar") {
      take();
      name();
      const_directives();
    } else if (keyword == "type" || keyword == "interface") {
      take();
      name();
      implements();
      const_directives();
      if (is("{")) fields();
    } else if (keyword == "union") {
      take();
      name();
      const_directives();
      if (is("=")) union_members();
    } else if (keyword == "enum") {
      take();
      name();
      const_directives();
      if (is("{")) enum_values();
    } else if (keyword == "input") {
      take();
      name();
      const_directives();
      if (is("{")) input_fields();
    } else if (keyword == "directive") {
      take();
      directive_definition();
    } else {
      (void)described;
      unexpected();
    }
  }

  void extension() {
    if (token_.kind != Kind::Name) unexpected();
    const std::string_view keyword = token_.text;
    // Kept because take() moves past the keyword: an unknown one is put back so that the error
    // points at it and not at the token after it.
    const Token start = token_;
    take();
    bool more = false;
    if (keyword == "schema") {
      more = const_directives();
      if (is("{")) {
        root_operations(true);
        more = true;
      }
    } else if (keyword == "scalar") {
      name();
      more = const_directives();
    } else if (keyword == "type" || keyword == "interface") {
      name();
      more = implements();
      // The call must come first: with "more || const_directives()" the directives after an
      // "implements" would be left unread.
      more = const_directives() || more;
      if (is("{")) {
        fields();
        more = true;
      }
    } else if (keyword == "union") {
      name();
      more = const_directives();
      if (is("=")) {
        union_members();
        more = true;
      }
    } else if (keyword == "enum") {
      name();
      more = const_directives();
      if (is("{")) {
        enum_values();
        more = true;
      }
    } else if (keyword == "input") {
      name();
      more = const_directives();
      if (is("{")) {
        input_fields();
        more = true;
      }
    } else {
      token_ = start;
      unexpected();
    }
    // An extension that adds nothing is no extension.
    if (!more) unexpected();
  }

  void root_operations(bool required) {
    if (!is("{")) {
      if (required) unexpected();
      return;
    }
    take();
    // Testing at the end requires at least one operation, so "{}" is refused at its closing brace.
    do {
      if (!is("query") && !is("mutation") && !is("subscription")) unexpected();
      take();
      expect(":");
      name();
    } while (!is("}"));
    take();
  }

  // "implements" and its interfaces, joined by "&" (or, as older schemas write them, by spaces).
  bool implements() {
    if (!skip("implements")) return false;
    skip("&");
    name();
    while (true) {
      // "A & B" comes through this branch. "A, B" arrives as two bare names, since the lexer drops
      // the comma, and goes through the next one.
      if (skip("&")) {
        name();
      } else if (token_.kind == Kind::Name && !is("implements")) {
        name();
      } else {
        break;
      }
    }
    return true;
  }

  void fields() {
    expect("{");
    // No test for the end of the text is needed: name() refuses an End token, so an unclosed brace
    // fails instead of looping.
    while (!is("}")) {
      if (is_description()) take();
      name();
      if (is("(")) argument_definitions();
      expect(":");
      type();
      const_directives();
    }
    take();
  }

  void argument_definitions() {
    expect("(");
    // At least one argument is required, so "()" is refused.
    do input_value(); while (!is(")"));
    take();
  }

  void input_fields() {
    expect("{");
    while (!is("}")) input_value();
    take();
  }

  void input_value() {
    if (is_description()) take();
    name();
    expect(":");
    type();
    // A default value is constant: a "$" variable is refused in it at any depth.
    if (skip("=")) value(true);
    const_directives();
  }

  void union_members() {
    expect("=");
    skip("|");
    name();
    while (skip("|")) name();
  }

  void enum_values() {
    expect("{");
    while (!is("}")) {
      if (is_description()) take();
      // These three read as literals in a value, so they cannot name an enum value.
      if (is("true") || is("false") || is("null")) unexpected();
      name();
      const_directives();
    }
    take();
  }

  void directive_definition() {
    expect("@");
    name();
    if (is("(")) argument_definitions();
    skip("repeatable");
    expect("on");
    skip("|");
    location();
    while (skip("|")) location();
  }

  void location() {
    if (token_.kind != Kind::Name ||
        std::find(directive_locations.begin(), directive_locations.end(), token_.text) == directive_locations.end())
      unexpected();
    take();
  }

  // For "[User!]!" the outer call takes "[", the inner one takes User and its "!", and the outer
  // then takes "]" and the last "!".
  void type() {
    const Deeper deeper(*this);
    if (skip("[")) {
      type();
      expect("]");
    } else {
      name();
    }
    skip("!");
  }

  bool const_directives() { return directives(true); }

  // Returns whether there was at least one directive, which extension() needs to know. `constant`
  // is handed down to the argument values.
  bool directives(bool constant) {
    bool any = false;
    while (skip("@")) {
      name();
      if (is("(")) arguments(constant);
      any = true;
    }
    return any;
  }

  void arguments(bool constant) {
    expect("(");
    do {
      name();
      expect(":");
      value(constant);
    } while (!is(")"));
    take();
  }

  // Names cover true, false, null and enum values. `constant` passes unchanged into lists and
  // objects, so a variable is refused however deep it sits.
  void value(bool constant) {
    const Deeper deeper(*this);
    switch (token_.kind) {
      case Kind::Int:
      case Kind::Float:
      case Kind::String:
      case Kind::BlockString:
      case Kind::Name: take(); return;
      case Kind::End: unexpected();
      case Kind::Punctuator: break;
    }
    if (!constant && skip("$")) {
      name();
      return;
    }
    if (skip("[")) {
      while (!skip("]")) value(constant);
      return;
    }
    if (skip("{")) {
      while (!skip("}")) {
        name();
        expect(":");
        value(constant);
      }
      return;
    }
    unexpected();
  }

  void operation() {
    take();
    if (token_.kind == Kind::Name) take();
    if (is("(")) variable_definitions();
    directives(false);
    selection_set();
  }

  void variable_definitions() {
    expect("(");
    do {
      expect("$");
      name();
      expect(":");
      type();
      if (skip("=")) value(true);
      const_directives();
    } while (!is(")"));
    take();
  }

  void fragment() {
    take();
    // A fragment called "on" could not be spread, since selection() reads "... on" as the start of
    // a type condition.
    if (is("on")) unexpected();
    name();
    expect("on");
    name();
    directives(false);
    selection_set();
  }

  void selection_set() {
    const Deeper deeper(*this);
    expect("{");
    do selection(); while (!is("}"));
    take();
  }

  void selection() {
    if (skip("...")) {
      // After "..." a name other than "on" is a fragment spread. Otherwise it is an inline
      // fragment, whose type condition may be left out but whose selection set may not.
      if (token_.kind == Kind::Name && !is("on")) {
        name();
        directives(false);
        return;
      }
      if (skip("on")) name();
      directives(false);
      selection_set();
      return;
    }
    name();
    // The first name was an alias if a colon follows: in "a: id" the field is id.
    if (skip(":")) name();
    if (is("(")) arguments(false);
    directives(false);
    if (is("{")) selection_set();
  }

  Lexer lexer_;
  Token token_;
  std::size_t depth_ = 0;
};

}  // namespace

std::optional<GraphqlSyntaxError> graphql_syntax_error(std::string_view text) {
  try {
    // The constructor already reads the first token and can throw, so it has to stand inside the
    // try block.
    Parser parser(text);
    parser.document();
  } catch (const Failed& failed) {
    return failed.error;
  }
  return std::nullopt;
}

}  // namespace quorvel::comparison::api
