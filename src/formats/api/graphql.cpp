#include "formats/api/graphql.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include "formats/api/member_writer.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::api {

namespace {

constexpr std::string_view skipped_constructs_warning =
    "{} GraphQL contains constructs outside the lightweight compatibility parser; review the raw schema";
constexpr std::string_view kind_changed_template = "Value at {} changed from {} to {}";
constexpr std::string_view enum_value_text = "enum value";

constexpr std::array<std::string_view, 4> definition_keywords = {"type", "input", "interface", "enum"};
constexpr std::array<std::string_view, 9> stop_words = {"type",   "enum",   "input",     "union",    "scalar",
                                                        "schema", "extend", "interface", "directive"};
// Lines that begin one of these words and a space hold what the reader passes over.
constexpr std::array<std::string_view, 5> unparsed_line_starts = {"union ", "extend ", "directive ", "scalar ",
                                                                  "schema "};

bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

constexpr bool is_white(char32_t c) { return encodings::is_unicode_white_space(c); }

constexpr bool is_word_character(char32_t c) {
  if (c < 0x80) return c == '-' || c == '.' || c == '_' || encodings::is_ascii_alphanumeric(c);
  return encodings::is_alphanumeric(c);
}

// A character as a string literal is kept: the common escapes, printable ASCII as itself, and
// every other character as \u{hex}.
void append_escaped(std::string& out, char32_t c) {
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

// The characters stripping acts on; every other one is copied as it is.
bool is_stripping_mark(char c) { return c == '#' || c == '[' || c == ']' || c == '"'; }

// The last character of a run that is not white space, or 0.
char32_t last_non_white(std::string_view run) {
  std::size_t end = run.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(run[start]) & 0xC0) == 0x80) --start;
    std::size_t at = start;
    const char32_t c = encodings::next_code_point(run, at);
    if (at != end) return 0xFFFD;  // bytes that are no character end the run
    if (!is_white(c)) return c;
    end = start;
  }
  return 0;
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
  if (text[pos] == '\n') {
    ++pos;
    return value;
  }
  if (text.substr(pos).starts_with("\"\"")) {
    // A block string: everything up to the next three quotes, backslashes included.
    pos += 2;
    const std::size_t close = text.find(R"(""")", pos);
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

// What an ASCII character is to the tokenizer: white space and commas separate tokens, letters,
// digits, "-", "." and "_" make words, anything else is a symbol of its own.
enum class Ascii : unsigned char { Symbol, Separator, Word };
constexpr std::array<Ascii, 128> ascii_kinds = [] {
  std::array<Ascii, 128> kinds{};
  for (char32_t c = 0; c < 128; ++c) {
    if (is_white(c) || c == ',') kinds[c] = Ascii::Separator;
    else if (is_word_character(c)) kinds[c] = Ascii::Word;
  }
  return kinds;
}();

// The tokens of a stripped text, one at a time: a schema of a few megabytes has hundreds of
// thousands of them, and the reader needs only those of one definition at once.
class TokenStream {
 public:
  explicit TokenStream(std::string_view text) noexcept : text_(text) {}

  std::optional<Token> next() {
    while (pos_ < text_.size()) {
      const std::size_t start = pos_;
      const auto byte = static_cast<unsigned char>(text_[pos_]);
      // ASCII, most of every schema, is told by one table look-up.
      const char32_t c = byte < 0x80 ? text_[pos_++] : encodings::next_code_point(text_, pos_);
      if (byte < 0x80 ? ascii_kinds[byte] == Ascii::Separator : is_white(c)) continue;
      if (c == '"') {
        while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
        pos_ = std::min(pos_ + 1, text_.size());
        return Token{Token::Kind::Word, text_.substr(start, pos_ - start)};
      }
      if (byte < 0x80 ? ascii_kinds[byte] != Ascii::Word : !is_word_character(c))
        return Token{Token::Kind::Symbol, text_.substr(start, pos_ - start)};
      while (pos_ < text_.size()) {
        const auto next = static_cast<unsigned char>(text_[pos_]);
        if (next < 0x80) {
          if (ascii_kinds[next] != Ascii::Word) break;
          ++pos_;
          continue;
        }
        std::size_t after = pos_;
        if (!is_word_character(encodings::next_code_point(text_, after))) break;
        pos_ = after;
      }
      return Token{Token::Kind::Word, text_.substr(start, pos_ - start)};
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

using Tokens = std::span<const Token>;

bool is_stop_word(const std::optional<Token>& token) {
  if (!token || !token->is_word()) return false;
  const std::string_view w = token->text;
  // Most words are none of the nine: their length tells at once.
  if (w.size() != 4 && w.size() != 5 && w.size() != 6 && w.size() != 9) return false;
  return is_one_of(w, stop_words);
}
bool is_open_brace(const std::optional<Token>& token) { return token && token->is_symbol('{'); }

bool follows_at_sign(Tokens tokens, std::size_t k) { return k > 0 && tokens[k - 1].is_symbol('@'); }

void write_enum_values(Tokens body, MemberWriter& type) {
  std::size_t depth = 0;
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (body[k].is_symbol('(')) ++depth;
    else if (body[k].is_symbol(')')) depth -= depth > 0 ? 1 : 0;
    else if (body[k].is_word() && depth == 0 && !follows_at_sign(body, k)) type.member(body[k].text).string(enum_value_text);
  }
}

// A field's tokens after its name as one text: "=" and "@" after a space, a word after a space
// when a word, "=" or ":" stands before it, everything else as written.
std::string signature_text(Tokens tokens) {
  if (!tokens.empty() && tokens[0].is_symbol(':')) tokens = tokens.subspan(1);
  std::string out;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (!tokens[k].is_word()) {
      if (tokens[k].text == "=" || tokens[k].text == "@") out += ' ';
    } else if (k > 0 && (tokens[k - 1].is_word() || tokens[k - 1].is_symbol('=') || tokens[k - 1].is_symbol(':'))) {
      out += ' ';
    }
    out += tokens[k].text;
  }
  return std::string(encodings::trim(out));
}

void write_fields(Tokens body, MemberWriter& type) {
  std::vector<std::size_t> starts;
  std::size_t depth = 0;
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (body[k].is_word()) {
      const bool after_marker = k > 0 && (body[k - 1].is_symbol('@') || body[k - 1].is_symbol(':'));
      if (depth == 0 && !after_marker && k + 1 < body.size() && (body[k + 1].is_symbol(':') || body[k + 1].is_symbol('(')))
        starts.push_back(k);
      continue;
    }
    const std::string_view symbol = body[k].text;
    if (symbol == "(" || symbol == "[" || symbol == "{") ++depth;
    else if ((symbol == ")" || symbol == "]" || symbol == "}") && depth > 0) --depth;
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t next = i + 1 < starts.size() ? starts[i + 1] : body.size();
    type.member(body[starts[i]].text).string(signature_text(body.subspan(starts[i] + 1, next - starts[i] - 1)));
  }
}

// The words after the first "implements" and before the first "@".
void write_implemented(Tokens head, MemberWriter& type) {
  std::size_t k = 0;
  while (k < head.size() && !head[k].is_word("implements")) ++k;
  std::vector<std::string_view> names;
  for (++k; k < head.size() && !head[k].is_symbol('@'); ++k)
    if (head[k].is_word()) names.push_back(head[k].text);
  if (names.empty()) return;
  value::TreeBuilder& out = type.member("__implements").begin_array();
  for (const std::string_view name : names) out.string(name);
  out.end();
}

// Takes the tokens up to the "}" that closes the "{" just read into `body`; false when the end
// comes first.
bool take_body(TokenStream& tokens, std::vector<Token>& body) {
  body.clear();
  std::size_t depth = 1;
  while (auto token = tokens.next()) {
    if (token->is_symbol('{')) ++depth;
    else if (token->is_symbol('}') && --depth == 0) return true;
    body.push_back(*token);
  }
  return false;
}

// Passes over tokens from `token` on up to a stop word (the answer) or a "{" and its block (the
// token after it); none at the end.
std::optional<Token> skip_construct(TokenStream& tokens, std::optional<Token> token) {
  while (token && !is_stop_word(token) && !is_open_brace(token)) token = tokens.next();
  if (!token || token->is_word()) return token;
  std::size_t depth = 1;
  while (auto inner = tokens.next()) {
    if (inner->is_symbol('{')) ++depth;
    else if (inner->is_symbol('}') && --depth == 0) return tokens.next();
  }
  return std::nullopt;
}

// Whether some line of the text, leading white space removed, begins with one of the words and a space.
bool has_unparsed_line(std::string_view text, bool schema_block_too) {
  bool found = false;
  encodings::for_each_line(text, [&](std::string_view line) {
    // Only lines whose first letter could begin one of the words are looked at.
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return true;
    const auto c = static_cast<unsigned char>(line[first]);
    if (c < 0x80 && c != 'u' && c != 'e' && c != 'd' && c != 's' && !is_white(c)) return true;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = encodings::trim_start(line);
    found = std::any_of(unparsed_line_starts.begin(), unparsed_line_starts.end(),
                        [&](std::string_view start) { return line.starts_with(start); }) ||
            (schema_block_too && (line.starts_with("schema{") || line == "schema"));
    return !found;
  });
  return found;
}

}  // namespace

std::string strip_graphql_comments_and_strings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t depth = 0;
  // The last character written that is not white space, kept rather than found again.
  char32_t last_written = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Characters up to the next one that stripping looks at are copied as they are, at once.
    std::size_t special = pos;
    while (special < text.size() && !is_stripping_mark(text[special])) ++special;
    if (special > pos) {
      const std::string_view run = text.substr(pos, special - pos);
      out.append(run);
      if (const char32_t c = last_non_white(run)) last_written = c;
      pos = special;
      if (pos == text.size()) break;
    }
    const char c = text[pos++];
    if (c == '#') {
      const std::size_t line_feed = text.find('\n', pos);
      pos = line_feed == std::string_view::npos ? text.size() : line_feed;
      continue;
    }
    if (c != '"') {
      if (c == '[') ++depth;
      else if (depth > 0) --depth;
      out += c;
      last_written = static_cast<unsigned char>(c);
      continue;
    }
    const bool retained = depth > 0 || last_written == ':' || last_written == '=';
    const std::string value = literal_value(text, pos);
    if (!retained) {
      out += ' ';
      continue;
    }
    out += '"';
    for (std::size_t at = 0; at < value.size();) append_escaped(out, encodings::next_code_point(value, at));
    out += '"';
    last_written = '"';
  }
  return out;
}

std::vector<Token> graphql_tokens(std::string_view stripped) {
  std::vector<Token> tokens;
  TokenStream stream(stripped);
  while (auto token = stream.next()) tokens.push_back(*token);
  return tokens;
}

GraphqlSchema parse_graphql(std::string_view label, std::string_view text) {
  return parse_stripped_graphql(label, text, strip_graphql_comments_and_strings(text));
}

GraphqlSchema parse_stripped_graphql(std::string_view label, std::string_view text, std::string_view stripped) {
  GraphqlSchema schema;
  if (has_unparsed_line(text, false)) schema.warnings.push_back(fmt::format(skipped_constructs_warning, label));
  value::TreeBuilder out;
  out.begin_object().name("types").begin_object();
  MemberWriter types(out);
  TokenStream tokens(stripped);
  std::vector<Token> head;
  std::vector<Token> body;
  std::optional<Token> token = tokens.next();
  while (token) {
    if (!token->is_word()) {
      token = tokens.next();
      continue;
    }
    const std::string_view keyword = token->text;
    std::optional<Token> after = tokens.next();
    if (is_one_of(keyword, definition_keywords) && after && after->is_word()) {
      const std::string_view name = after->text;
      head.clear();
      std::optional<Token> open = tokens.next();
      for (; open && !is_open_brace(open) && !is_stop_word(open); open = tokens.next()) head.push_back(*open);
      if (!open || open->is_word()) {
        types.member(name).begin_object().end();
        token = open;
        continue;
      }
      const bool closed = take_body(tokens, body);
      types.member(name).begin_object();
      MemberWriter type(out);
      if (keyword == "enum") write_enum_values(body, type);
      else write_fields(body, type);
      if (keyword == "input" || keyword == "interface") type.member("__kind").string(keyword);
      write_implemented(head, type);
      out.end();
      token = closed ? tokens.next() : std::nullopt;
      continue;
    }
    // An extension's keyword and name are passed over before its block.
    if (keyword == "extend") {
      for (int passed = 0; passed < 2 && after; ++passed) after = tokens.next();
    }
    token = skip_construct(tokens, after);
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
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return fmt::format("{} implements {}", kind, fmt::join(names, " & "));
}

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

bool has_unparsed_graphql_constructs(std::string_view stripped) { return has_unparsed_line(stripped, true); }

bool graphql_text_differs(std::string_view left, std::string_view right) {
  const std::string left_stripped = strip_graphql_comments_and_strings(left);
  const std::string right_stripped = strip_graphql_comments_and_strings(right);
  TokenStream left_tokens(left_stripped);
  TokenStream right_tokens(right_stripped);
  while (true) {
    const auto a = left_tokens.next();
    const auto b = right_tokens.next();
    if (a != b) return true;
    if (!a) return false;
  }
}

}  // namespace quorvel::comparison::api
