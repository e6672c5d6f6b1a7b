/*
 * Reads GraphQL schema text with a small token scanner instead of a full grammar, and turns type,
 * input, interface and enum definitions into a tree. parse_graphql checks the raw text for
 * constructs it passes over, strips comments and descriptions, splits the rest into a TokenList,
 * and writes each definition through a MemberWriter. The list only views the stripped string, so
 * that string must outlive it. graphql_kind_changes then compares two maps of types by kind and
 * interfaces, while graphql_text_differs skips the tree and compares two texts token by token.
 */
#include "comparison/api/graphql.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <utility>

#include "comparison/api/member_writer.hpp"
#include "encodings/text_scan.hpp"
#include "encodings/unicode_properties.hpp"
#include "encodings/utf8.hpp"
#include "encodings/white_space.hpp"
#include "value/paths.hpp"

namespace quorvel::comparison::api {

namespace {

constexpr std::string_view skipped_constructs_warning =
    "{} GraphQL contains constructs outside the lightweight compatibility parser; review the raw schema";
constexpr std::string_view kind_changed_template = "Value at {} changed from {} to {}";
constexpr std::string_view enum_value_text = "enum value";

constexpr std::array<std::string_view, 4> definition_keywords = {"type", "input", "interface", "enum"};
// These words end the search for a body, so a definition without braces does not take the braces
// of the next one.
constexpr std::array<std::string_view, 9> stop_words = {"type",   "enum",   "input",     "union",    "scalar",
                                                        "schema", "extend", "interface", "directive"};
// Lines that begin one of these words and a space hold what the reader passes over.
constexpr std::array<std::string_view, 5> unparsed_line_starts = {"union ", "extend ", "directive ", "scalar ",
                                                                  "schema "};

bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool is_white(char32_t c) { return encodings::is_unicode_white_space(c); }

// The minus sign and the dot keep a number such as -1.5 in one token.
bool is_word_character(char32_t c) { return c == '-' || c == '.' || c == '_' || encodings::is_alphanumeric(c); }

// A character as a string literal is kept: the common escapes, printable ASCII as itself, and
// every other character as \u{hex}.
void append_escaped(std::string& out, char32_t c) {
  // Quotes, backslashes and line feeds never come out raw, so TokenList can find the closing quote
  // of a retained literal by skipping whatever follows a backslash.
  switch (c) {
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '"': out += "\\\""; return;
    case '\'': out += "\\'"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  if (c >= 0x20 && c <= 0x7e) {
    out += static_cast<char>(c);
    return;
  }
  fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
}

// The bytes of the code point at `pos`, advancing past it.
std::string_view take_character(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  (void)encodings::next_code_point(text, pos);
  return text.substr(start, pos - start);
}

// The value of the string literal whose opening quote was just read, `pos` standing after it.
std::string literal_value(std::string_view text, std::size_t& pos) {
  std::string value;
  if (pos == text.size()) return value;
  // A line feed ends an ordinary string, here one that is still empty, and is consumed with it.
  if (text[pos] == '\n') {
    ++pos;
    return value;
  }
  // Must come before the test for a single quote below, which would take these two quotes for the
  // end of an empty string.
  if (text.substr(pos).starts_with("\"\"")) {
    // A block string: everything up to the next three quotes, backslashes included.
    pos += 2;
    const std::size_t close = text.find(R"(""")", pos);
    // Without closing quotes the block runs to the end of the text, and the loop below then drops
    // one or two quotes left at its end.
    value = text.substr(pos, (close == std::string_view::npos ? text.size() : close) - pos);
    pos = close == std::string_view::npos ? text.size() : close + 3;
    while (!value.empty() && value.back() == '"') value.pop_back();
    return value;
  }
  if (text[pos] == '"') {
    ++pos;
    return value;
  }
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"' || c == '\n') {
      ++pos;
      break;
    }
    // The backslash is kept along with the character after it, so an escaped quote does not end
    // the literal and the value holds the escape as it was written.
    if (c == '\\') {
      value += '\\';
      ++pos;
      if (pos < text.size()) value += take_character(text, pos);
      continue;
    }
    value += take_character(text, pos);
  }
  return value;
}

// The tokens of a stripped text, eight bytes each: where a token starts, and its length with its
// kind. A schema of a few megabytes has hundreds of thousands of them.
class TokenList {
 public:
  explicit TokenList(std::string_view text);

  std::size_t size() const noexcept { return items_.size(); }
  std::string_view text(std::size_t i) const noexcept {
    return text_.substr(items_[i].start, items_[i].shape & length_mask);
  }
  bool is_word(std::size_t i) const noexcept { return (items_[i].shape & symbol_bit) == 0; }
  bool is_word(std::size_t i, std::string_view word) const noexcept { return is_word(i) && text(i) == word; }
  bool is_symbol(std::size_t i, std::string_view symbol) const noexcept { return !is_word(i) && text(i) == symbol; }
  bool is_stop_word(std::size_t i) const noexcept { return is_word(i) && is_one_of(text(i), stop_words); }
  Token token(std::size_t i) const noexcept { return {is_word(i) ? Token::Kind::Word : Token::Kind::Symbol, text(i)}; }
  bool operator==(const TokenList& other) const noexcept;

 private:
  // The top bit of a shape marks a symbol and the other 31 bits hold the length: a "{" at offset
  // 10 is stored as start 10, shape 0x80000001.
  static constexpr std::uint32_t symbol_bit = 0x8000'0000;
  static constexpr std::uint32_t length_mask = 0x7fff'ffff;
  struct Item {
    std::uint32_t start;
    std::uint32_t shape;
  };
  void add(std::size_t start, std::size_t end, bool symbol) {
    items_.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start) | (symbol ? symbol_bit : 0)});
  }
  std::string_view text_;
  std::vector<Item> items_;
};

// Cutting the text to length_mask bytes makes each start fit its 32 bits and each length its 31;
// anything beyond the cut is not tokenized.
TokenList::TokenList(std::string_view text) : text_(text.substr(0, length_mask)) {
  std::size_t pos = 0;
  while (pos < text_.size()) {
    const std::size_t start = pos;
    const char32_t c = encodings::next_code_point(text_, pos);
    // Commas are insignificant in GraphQL and are dropped like white space.
    if (is_white(c) || c == ',') continue;
    // A literal becomes one word token with its quotes included, so a string holding the text type
    // is never equal to the keyword.
    if (c == '"') {
      while (pos < text_.size() && text_[pos] != '"') pos += text_[pos] == '\\' ? 2 : 1;
      // The minimum covers a literal left open and a backslash as the last byte, both of which can
      // carry pos past the end.
      pos = std::min(pos + 1, text_.size());
      add(start, pos, false);
      continue;
    }
    if (!is_word_character(c)) {
      add(start, pos, true);
      continue;
    }
    // `pos` moves up only after the character at `next` has proved to be a word character, so the
    // one that ends the word is left for the next turn.
    for (std::size_t next = pos; next < text_.size(); pos = next)
      if (!is_word_character(encodings::next_code_point(text_, next))) break;
    add(start, pos, false);
  }
}

// Starts are not compared, so two texts that differ only in spacing or commas are equal.
bool TokenList::operator==(const TokenList& other) const noexcept {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i)
    if (is_word(i) != other.is_word(i) || text(i) != other.text(i)) return false;
  return true;
}

// The index of the "}" that closes the "{" at `open`, or the end of the list.
std::size_t closing_brace(const TokenList& tokens, std::size_t open) {
  // The brace at `open` raises the depth to 1 first, so the count cannot drop below zero before
  // the matching brace is found.
  std::size_t depth = 0;
  for (std::size_t k = open; k < tokens.size(); ++k) {
    if (tokens.is_symbol(k, "{")) ++depth;
    else if (tokens.is_symbol(k, "}") && --depth == 0) return k;
  }
  return tokens.size();
}

bool follows_at_sign(const TokenList& tokens, std::size_t k) { return k > 0 && tokens.is_symbol(k - 1, "@"); }

void write_enum_values(const TokenList& tokens, std::size_t begin, std::size_t end, MemberWriter& type) {
  // Directive names and everything in parentheses are passed over: `OLD @deprecated(reason: "x")
  // NEW` yields OLD and NEW.
  std::size_t depth = 0;
  for (std::size_t k = begin; k < end; ++k) {
    if (tokens.is_symbol(k, "(")) ++depth;
    else if (tokens.is_symbol(k, ")")) depth -= depth > 0 ? 1 : 0;
    else if (tokens.is_word(k) && depth == 0 && !follows_at_sign(tokens, k)) type.member(tokens.text(k)).string(enum_value_text);
  }
}

// A field's tokens after its name as one text: "=" and "@" after a space, a word after a space
// when a word, "=" or ":" stands before it, everything else as written.
std::string signature_text(const TokenList& tokens, std::size_t begin, std::size_t end) {
  // The colon after a plain field name is dropped, so `id: [ID!]! = 1 @x` gives `[ID!]! = 1 @x`.
  // With arguments the text starts at the parenthesis: `(a: Int, b: Int): T` becomes `(a: Int b:
  // Int): T`, the comma having been lost in tokenizing.
  if (begin < end && tokens.is_symbol(begin, ":")) ++begin;
  std::string out;
  for (std::size_t k = begin; k < end; ++k) {
    if (!tokens.is_word(k)) {
      if (tokens.text(k) == "=" || tokens.text(k) == "@") out += ' ';
    } else if (k > begin && (tokens.is_word(k - 1) || tokens.is_symbol(k - 1, "=") || tokens.is_symbol(k - 1, ":"))) {
      out += ' ';
    }
    out += tokens.text(k);
  }
  // A text that begins with "=" or "@" has a leading space to remove.
  return std::string(encodings::trim(out));
}

// Works in two passes, because a field's signature runs up to the next field's name. The first
// pass collects the names, the second writes each one with the tokens that follow it.
void write_fields(const TokenList& tokens, std::size_t begin, std::size_t end, MemberWriter& type) {
  std::vector<std::size_t> starts;
  std::size_t depth = 0;
  for (std::size_t k = begin; k < end; ++k) {
    if (tokens.is_word(k)) {
      // A directive with arguments, as in `@auth(role: X)`, also has a word before a parenthesis;
      // the "@" in front tells it from a field. Argument names are ruled out by the depth.
      const bool after_marker = k > 0 && (tokens.is_symbol(k - 1, "@") || tokens.is_symbol(k - 1, ":"));
      if (depth == 0 && !after_marker && k + 1 < end && (tokens.is_symbol(k + 1, ":") || tokens.is_symbol(k + 1, "(")))
        starts.push_back(k);
      continue;
    }
    const std::string_view symbol = tokens.text(k);
    // The three kinds of bracket share one count, and an unmatched closing one leaves it at zero.
    if (symbol == "(" || symbol == "[" || symbol == "{") ++depth;
    else if ((symbol == ")" || symbol == "]" || symbol == "}") && depth > 0) --depth;
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t next = i + 1 < starts.size() ? starts[i + 1] : end;
    type.member(tokens.text(starts[i])).string(signature_text(tokens, starts[i] + 1, next));
  }
}

// The words after the first "implements" and before the first "@".
void write_implemented(const TokenList& tokens, std::size_t begin, std::size_t end, MemberWriter& type) {
  std::size_t k = begin;
  while (k < end && !tokens.is_word(k, "implements")) ++k;
  std::vector<std::string_view> names;
  // The first step passes "implements" itself; if the word was not found, k is then beyond `end`
  // and no name is read. An "&" between names is a symbol and is skipped.
  for (++k; k < end && !tokens.is_symbol(k, "@"); ++k)
    if (tokens.is_word(k)) names.push_back(tokens.text(k));
  // A type without interfaces gets no member at all, which graphql_kind_text reads as an empty
  // list.
  if (names.empty()) return;
  value::TreeBuilder& out = type.member("__implements").begin_array();
  for (const std::string_view name : names) out.string(name);
  out.end();
}

// Whether some line of the text, leading white space removed, begins with one of the words and a space.
bool has_unparsed_line(std::string_view text, bool schema_block_too) {
  bool found = false;
  encodings::for_each_line(text, [&](std::string_view line) {
    // With CRLF line ends the carriage return would otherwise keep a bare `schema` line from
    // matching.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = encodings::trim_start(line);
    found = std::any_of(unparsed_line_starts.begin(), unparsed_line_starts.end(),
                        [&](std::string_view start) { return line.starts_with(start); }) ||
            (schema_block_too && (line.starts_with("schema{") || line == "schema"));
    // `found` is set anew for each line, so the walk has to stop at the first match or a later
    // line would clear it.
    return !found;
  });
  return found;
}

}  // namespace

// Only strings used as values survive: those inside square brackets or right after ":" or "=". In
// `"doc" f(a: String = "x")` the first string becomes a space and the second is kept, re-escaped.
std::string strip_graphql_comments_and_strings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t depth = 0;
  // The last character written that is not white space, kept rather than found again.
  char32_t last_written = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = encodings::next_code_point(text, pos);
    if (c == '#') {
      const std::size_t line_feed = text.find('\n', pos);
      // The line feed stays for the next turn, so the words on either side of a comment remain
      // apart.
      pos = line_feed == std::string_view::npos ? text.size() : line_feed;
      continue;
    }
    if (c != '"') {
      if (c == '[') ++depth;
      else if (c == ']' && depth > 0) --depth;
      out.append(text.substr(start, pos - start));
      if (!is_white(c)) last_written = c;
      continue;
    }
    // The depth covers later list items: in `["a", "b"]` the second string follows neither ":" nor
    // "=".
    const bool retained = depth > 0 || last_written == ':' || last_written == '=';
    const std::string value = literal_value(text, pos);
    if (!retained) {
      // A space replaces the string so that words touching it on both sides do not join.
      out += ' ';
      continue;
    }
    out += '"';
    for (std::size_t at = 0; at < value.size();) append_escaped(out, encodings::next_code_point(value, at));
    out += '"';
    // After a retained literal the last character is a quote, so a description that follows a
    // default value is dropped.
    last_written = '"';
  }
  return out;
}

std::vector<Token> graphql_tokens(std::string_view stripped) {
  const TokenList list(stripped);
  std::vector<Token> tokens;
  tokens.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) tokens.push_back(list.token(i));
  return tokens;
}

GraphqlSchema parse_graphql(std::string_view label, std::string_view text) {
  GraphqlSchema schema;
  if (has_unparsed_line(text, false)) schema.warnings.push_back(fmt::format(skipped_constructs_warning, label));
  // The tokens, and the names and keywords taken from them below, are views into this string.
  const std::string stripped = strip_graphql_comments_and_strings(text);
  const TokenList tokens(stripped);
  const std::size_t n = tokens.size();
  value::TreeBuilder out;
  // The tree has the form {"types": {name: {member: text}}}, with one entry written per definition
  // found.
  out.begin_object().name("types").begin_object();
  MemberWriter types(out);
  std::size_t i = 0;
  while (i < n) {
    if (!tokens.is_word(i)) {
      ++i;
      continue;
    }
    const std::string_view keyword = tokens.text(i);
    // A keyword counts only with a word after it; otherwise control falls to the skipping code
    // below.
    if (is_one_of(keyword, definition_keywords) && i + 1 < n && tokens.is_word(i + 1)) {
      const std::string_view name = tokens.text(i + 1);
      // The search starts after the name, so a type whose name is itself a stop word is still
      // read.
      std::size_t open = i + 2;
      while (open < n && !tokens.is_symbol(open, "{") && !tokens.is_stop_word(open)) ++open;
      // There is no body: `type A` before `type B {` gives A an empty object, and reading resumes
      // at the second `type`.
      if (open == n || tokens.is_word(open)) {
        types.member(name).begin_object().end();
        if (open == n) break;
        i = open;
        continue;
      }
      const std::size_t close = closing_brace(tokens, open);
      types.member(name).begin_object();
      MemberWriter type(out);
      if (keyword == "enum") write_enum_values(tokens, open + 1, close, type);
      else write_fields(tokens, open + 1, close, type);
      // A plain type is written without a marker, since graphql_kind_text takes a missing one as
      // "type". GraphQL reserves names that start with two underscores, so these members stay
      // apart from ordinary fields.
      if (keyword == "input" || keyword == "interface") type.member("__kind").string(keyword);
      write_implemented(tokens, i + 2, open, type);
      out.end();
      // A body that is never closed has taken all remaining tokens, so the loop ends.
      i = close == n ? n : close + 1;
      continue;
    }
    // For `extend type User {` the step of 3 passes over `type User`; a step of 1 would stop at
    // `type` and read the extension as a definition of its own.
    std::size_t k = i + (keyword == "extend" ? 3 : 1);
    while (k < n && !tokens.is_stop_word(k) && !tokens.is_symbol(k, "{")) ++k;
    if (k >= n) break;
    // A stop word came before any brace, as when `union U = A | B` is followed by `type C`, so
    // reading resumes at that word.
    if (tokens.is_word(k)) {
      i = k;
      continue;
    }
    const std::size_t close = closing_brace(tokens, k);
    if (close >= n) break;
    // Jumping past the whole block keeps the words inside it from being read as definitions.
    i = close + 1;
  }
  schema.tree = out.finish();
  return schema;
}

std::string graphql_kind_text(const value::Node& type) {
  std::string kind = "type";
  std::vector<std::string_view> names;
  if (type.is_object()) {
    if (const value::Node* given = type.get("__kind"); given && given->is_string()) kind = given->as_string();
    if (const value::Node* list = type.get("__implements"); list && list->is_array()) {
      for (const value::Node& item : list->items())
        if (item.is_string()) names.push_back(item.as_string());
    }
  }
  if (names.empty()) return kind;
  // Sorting and removing duplicates makes the order of interfaces irrelevant: B, A, B on a type
  // reads as `type implements A & B`.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return fmt::format("{} implements {}", kind, fmt::join(names, " & "));
}

// Takes the two maps of types themselves, not the whole trees. A type found on one side only is
// skipped, so each change names a type present in both.
std::vector<domain::StructuredDifference> graphql_kind_changes(const value::Node& left, const value::Node& right) {
  std::vector<domain::StructuredDifference> changes;
  const std::string types_path = value::object_path("$", "types");
  for (const auto& [name, left_type] : left.fields()) {
    const value::Node* right_type = right.get(name);
    if (right_type == nullptr) continue;
    std::string left_kind = graphql_kind_text(left_type);
    std::string right_kind = graphql_kind_text(*right_type);
    if (left_kind == right_kind) continue;
    domain::StructuredDifference change;
    change.path = value::object_path(types_path, name);
    change.difference_type = domain::DifferenceType::Changed;
    // The description must be built before the two kind texts are moved into the values below.
    change.description = fmt::format(kind_changed_template, change.path, left_kind, right_kind);
    change.left_value = value::Value(std::move(left_kind));
    change.right_value = value::Value(std::move(right_kind));
    change.left_type = "string";
    change.right_type = "string";
    change.severity = domain::DifferenceSeverity::Material;
    changes.push_back(std::move(change));
  }
  return changes;
}

// Unlike parse_graphql's own check, this also counts `schema{` and a line that holds just
// `schema`.
bool has_unparsed_graphql_constructs(std::string_view stripped) { return has_unparsed_line(stripped, true); }

bool graphql_text_differs(std::string_view left, std::string_view right) {
  // Both stripped texts need names of their own, because the token lists compared below only view
  // them. Comments and descriptions are gone by then, while default values still count.
  const std::string left_stripped = strip_graphql_comments_and_strings(left);
  const std::string right_stripped = strip_graphql_comments_and_strings(right);
  return !(TokenList(left_stripped) == TokenList(right_stripped));
}

}  // namespace quorvel::comparison::api
