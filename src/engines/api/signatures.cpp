/*
 * Decides whether a changed GraphQL type or signature text still suits clients written for the old
 * one. Each text is first stripped of its directives, then cut at the parenthesis that closes its
 * argument list into named arguments and a result type. The compatibility check parses old and new
 * this way and judges result and arguments separately, since non-null marks may be gained on
 * output but lost on input. The helpers share no state; they pass byte offsets into the text, and
 * the scanning ones step over string literals so that punctuation inside quotes is not taken for
 * syntax.
 */
#include "engines/api/signatures.hpp"

#include <algorithm>

#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::api {

namespace {

bool is_identifier_start(char32_t c) { return c == '_' || encodings::is_alphabetic(c); }
bool is_identifier_part(char32_t c) { return c == '_' || encodings::is_alphanumeric(c); }

// Where the string literal whose opening quote stands at `open` ends (just past its closing
// quote, a backslash escaping the next character), or the end of the text.
std::size_t past_literal(std::string_view text, std::size_t open) {
  // For `"a\"b"` opening at 0, the backslash at 2 moves the scan to 4, the closing quote is met at
  // 5, and 6 is returned.
  std::size_t i = open + 1;
  while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  // An unclosed literal, or one ending in a backslash, leaves `i` at or past the end, so the
  // result is clamped to stay a valid offset.
  return std::min(i + 1, text.size());
}

// Where the identifier starting at `at` ends.
std::size_t identifier_end(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    std::size_t next = at;
    // `next` runs one code point ahead and is taken over once that code point belongs to the name,
    // so the result never splits a UTF-8 sequence.
    if (!is_identifier_part(encodings::next_code_point(text, next))) break;
    at = next;
  }
  return at;
}

std::string without_directives(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // Literals are copied whole, so an "@" inside a default value does not start a directive.
    if (text[i] == '"') {
      const std::size_t end = past_literal(text, i);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (text[i] != '@') {
      out += text[i++];
      continue;
    }
    i = identifier_end(text, i + 1);
    // A directive without arguments ends at its name; the character after it is handled by the
    // next round.
    if (i >= text.size() || text[i] != '(') continue;
    // The directive's arguments: up to the parenthesis that closes this one.
    std::size_t depth = 0;
    // The first round raises the depth to 1, and the parenthesis that brings it back to 0 ends the
    // directive. `Int @a(b: ")")` leaves `Int `, the quoted parenthesis being skipped. A list that
    // never closes drops the rest of the text.
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"') {
        i = past_literal(text, i);
        continue;
      }
      ++i;
      if (c == '(') ++depth;
      else if (c == ')' && --depth == 0) break;
    }
  }
  return out;
}

// Where the first ")" outside string literals stands in an argument text that begins with "(".
std::optional<std::size_t> argument_close(std::string_view text) {
  // Nesting is not counted, so directives must be gone already: in `(a: Int @x(y: 1))` the
  // directive's own parenthesis would end the list early.
  bool in_string = false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string && c == '\\') {
      ++i;
      continue;
    }
    if (c == '"') in_string = !in_string;
    else if (c == ')' && !in_string) return i;
  }
  return std::nullopt;
}

std::string result_type_of(std::string_view rest) {
  rest = encodings::trim(rest);
  // `: Int!` becomes `Int!`; a text without a colon, such as a bare type, is kept as it is.
  if (rest.starts_with(':')) rest.remove_prefix(1);
  return std::string(encodings::trim(rest));
}

std::vector<GraphqlArgument> arguments_of(std::string_view text) {
  // `start` also marks where the previous argument's text ends, and `value_start` is just past the
  // colon.
  struct Name {
    std::size_t start;
    std::size_t value_start;
    std::string_view name;
  };
  std::vector<Name> names;
  char32_t before = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '"') {
      i = past_literal(text, i);
      before = '"';
      continue;
    }
    std::size_t next = i;
    const char32_t c = encodings::next_code_point(text, next);
    // A letter right after a word character, as in `5x`, is the middle of a word and opens no
    // name.
    if (!is_identifier_start(c) || is_identifier_part(before)) {
      before = c;
      i = next;
      continue;
    }
    const std::size_t end = identifier_end(text, i);
    std::size_t colon = end;
    while (colon < text.size()) {
      std::size_t probe = colon;
      if (!encodings::is_unicode_white_space(encodings::next_code_point(text, probe))) break;
      colon = probe;
    }
    // Only a word followed by a colon, with white space allowed between, names an argument; types
    // and plain values fall through.
    if (colon < text.size() && text[colon] == ':') names.push_back({i, colon + 1, text.substr(i, end - i)});
    before = 'a';  // the identifier's last character, a word character
    i = end;
  }
  std::vector<GraphqlArgument> arguments;
  for (std::size_t k = 0; k < names.size(); ++k) {
    // In `id: ID! first: Int = 5` the names start at 0 and 8, so `id` gets `ID!` and `first` gets
    // `Int` with the default `5`.
    const std::size_t end = k + 1 < names.size() ? names[k + 1].start : text.size();
    auto [type_text, default_value] =
        split_default_value(text.substr(names[k].value_start, end - names[k].value_start));
    arguments.push_back({std::string(names[k].name), std::move(type_text), std::move(default_value)});
  }
  return arguments;
}

bool optional_argument(const GraphqlArgument& argument) {
  return argument.default_value.has_value() || !argument.type_text.ends_with('!');
}

// The pointer leads into `arguments`, so it holds only while that list is unchanged; null means no
// such name.
const GraphqlArgument* named(const std::vector<GraphqlArgument>& arguments, std::string_view name) {
  const auto found = std::find_if(arguments.begin(), arguments.end(), [&](const GraphqlArgument& a) { return a.name == name; });
  return found == arguments.end() ? nullptr : &*found;
}

bool arguments_compatible(const std::vector<GraphqlArgument>& old_arguments, const std::vector<GraphqlArgument>& new_arguments) {
  // This and the next line are shortcuts: the loop and the final check would give the same
  // answers.
  if (old_arguments.empty()) return std::all_of(new_arguments.begin(), new_arguments.end(), optional_argument);
  if (new_arguments.empty()) return false;
  for (const GraphqlArgument& old_argument : old_arguments) {
    const GraphqlArgument* now = named(new_arguments, old_argument.name);
    // The new type comes first, so marks may be lost but not gained: `ID!` to `ID` passes, `ID` to
    // `ID!` fails.
    if (now == nullptr || !adds_only_non_null_marks(now->type_text, old_argument.type_text)) return false;
    // A default may be gained, but one that old callers rely on must stay the same.
    if (old_argument.default_value && now->default_value != old_argument.default_value) return false;
  }
  return std::all_of(new_arguments.begin(), new_arguments.end(), [&](const GraphqlArgument& argument) {
    return named(old_arguments, argument.name) != nullptr || optional_argument(argument);
  });
}

}  // namespace

std::optional<GraphqlSignature> graphql_signature(std::string_view text) {
  const std::string bare = without_directives(text);
  const std::string_view trimmed = encodings::trim(bare);
  GraphqlSignature signature;
  if (!trimmed.starts_with('(')) {
    signature.result_type = result_type_of(trimmed);
    return signature;
  }
  const auto close = argument_close(trimmed);
  if (!close) return std::nullopt;
  signature.arguments = arguments_of(trimmed.substr(1, *close - 1));
  signature.result_type = result_type_of(trimmed.substr(*close + 1));
  return signature;
}

std::pair<std::string, std::optional<std::string>> split_default_value(std::string_view text) {
  // Cutting at the first "=" keeps later ones in the value: `String = "a=b"` gives `String` and
  // `"a=b"`.
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {std::string(encodings::trim(text)), std::nullopt};
  return {std::string(encodings::trim(text.substr(0, equals))), std::string(encodings::trim(text.substr(equals + 1)))};
}

bool adds_only_non_null_marks(std::string_view first, std::string_view second) {
  std::size_t matched = 0;
  for (const char c : second) {
    if (matched < first.size() && first[matched] == c) ++matched;
    else if (c != '!') return false;
  }
  // Leftover characters of `first` mean that something was lost: `Int!` against `Int` matches 3 of
  // 4 and fails.
  return matched == first.size();
}

bool graphql_change_is_compatible(std::string_view old_text, std::string_view new_text, bool input_on_both_sides,
                                  bool input_on_neither_side) {
  const auto old_signature = graphql_signature(old_text);
  const auto new_signature = graphql_signature(new_text);
  if (!old_signature || !new_signature) return false;
  // An argument list on either side marks an output field, since GraphQL input fields take none.
  const bool output_position = input_on_neither_side || old_text.starts_with('(') || new_text.starts_with('(');
  bool input_rule = false;
  if (input_on_both_sides) {
    const auto [old_type, old_default] = split_default_value(old_signature->result_type);
    const auto [new_type, new_default] = split_default_value(new_signature->result_type);
    // `Int! = 5` to `Int = 5` passes, as the type only loosens and the default stays; `Int = 5` to
    // `Int` fails.
    input_rule = adds_only_non_null_marks(new_type, old_type) && (!old_default || new_default == old_default);
  }
  const bool result_compatible =
      old_signature->result_type == new_signature->result_type || input_rule ||
      (output_position && adds_only_non_null_marks(old_signature->result_type, new_signature->result_type));
  return result_compatible && arguments_compatible(old_signature->arguments, new_signature->arguments);
}

}  // namespace quorvel::comparison::api
