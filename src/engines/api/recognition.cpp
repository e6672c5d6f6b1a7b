#include "engines/api/recognition.hpp"

#include <algorithm>

#include "formats/api/create_table.hpp"
#include "engines/api/internal/recognised.hpp"
#include "formats/api/graphql.hpp"
#include "formats/json/syntax.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::api {

namespace {

bool is_name_start(char32_t c) { return c == '_' || encodings::is_alphabetic(c); }

char32_t first_character(std::string_view text) {
  std::size_t pos = 0;
  return text.empty() ? 0 : encodings::next_code_point(text, pos);
}

bool begins_name(std::string_view text) { return !text.empty() && is_name_start(first_character(text)); }

// The first word of a line: up to white space or "{".
std::size_t word_end(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && line[end] != '{') {
    std::size_t next = end;
    if (encodings::is_unicode_white_space(encodings::next_code_point(line, next))) break;
    end = next;
  }
  return end;
}

// Whether every white-space-separated part of `rest` after the first begins with "(" or "@".
bool only_arguments_and_directives_follow(std::string_view rest) {
  const std::vector<std::string_view> parts = encodings::words(rest);
  return std::all_of(parts.begin() + std::min<std::size_t>(1, parts.size()), parts.end(),
                     [](std::string_view part) { return part.starts_with('(') || part.starts_with('@'); });
}

// Whether a line may begin with "create" once its leading white space is gone: the first
// character that is not a space or tab is a "c", or not ASCII.
bool may_begin_create(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  const auto c = static_cast<unsigned char>(line[first]);
  return c >= 0x80 || (c | 0x20) == 'c' || c == '\v' || c == '\f' || c == '\r';
}

bool every_line(std::string_view) { return true; }

// Calls `visit` with each line of the text (a carriage return before the line feed left out),
// leading white space removed, until it answers true; lines that `may_pass` rules out are
// passed over unread.
template <typename Visit>
bool any_line(std::string_view text, Visit&& visit, bool (*may_pass)(std::string_view) = every_line) {
  bool found = false;
  encodings::for_each_line(text, [&](std::string_view line) {
    if (!may_pass(line)) return true;
    if (line.ends_with('\r')) line.remove_suffix(1);
    found = visit(encodings::trim_start(line));
    return !found;
  });
  return found;
}

bool has_api_key(const value::Node& document) {
  if (!document.is_object()) return false;
  const auto fields = document.fields();
  return std::any_of(fields.begin(), fields.end(), [](const value::Field& field) { return is_api_schema_key(field.name()); });
}

const value::Node& first_document(const yaml::SideReading& reading) {
  const value::Node& root = reading.compared.value.root();
  if (reading.multiple_documents && root.is_array() && root.size() > 0) return root.items()[0];
  return root;
}

}  // namespace

bool is_api_schema_key(std::string_view name) {
  return std::find(api_schema_keys.begin(), api_schema_keys.end(), name) != api_schema_keys.end();
}

bool graphql_line_passes(std::string_view line) {
  if (line.starts_with("extend")) {
    std::string_view after = line.substr(6);
    const std::string_view trimmed = encodings::trim_start(after);
    if (trimmed.size() != after.size()) {
      if (trimmed.empty()) return false;
      line = trimmed;
    }
  }
  const std::size_t end = word_end(line);
  const std::string_view word = line.substr(0, end);
  const std::string_view rest = encodings::trim_start(line.substr(end));
  if (word == "type" || word == "enum" || word == "input" || word == "interface") return rest.empty() || begins_name(rest);
  if (word == "union") return begins_name(rest) && rest.find('=') != std::string_view::npos;
  if (word == "scalar") return begins_name(rest) && only_arguments_and_directives_follow(rest);
  if (word == "schema") return rest.starts_with('@') || rest.starts_with('{');
  if (word == "directive") return rest.starts_with('@');
  return false;
}

std::string_view schema_text(std::string_view text) {
  if (text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(encodings::utf8_byte_order_mark.size());
  return encodings::trim(text);
}

Recognised recognise(std::string_view original, std::string_view label) {
  Recognised found;
  const std::string_view text = found.text = schema_text(original);
  // One reading tells strict JSON (no comments or trailing commas) from a text nested too deeply.
  auto json = json::syntax::read_document(text);
  if (json && !json->lenient) {
    found.format = SchemaFormat::Json;
    found.json = std::move(json->document);
    return found;
  }
  if (!json && json.error().too_deep()) {
    found.format = SchemaFormat::Json;
    found.too_deep = true;
    return found;
  }
  found.yaml = yaml::read_stream(text, label);
  const bool reads_as_yaml = found.yaml->has_value();
  if (reads_as_yaml && has_api_key(first_document(**found.yaml))) {
    found.format = SchemaFormat::Yaml;
    return found;
  }
  if (any_line(text, [](std::string_view line) { return create_table_at(line).has_value(); }, may_begin_create)) {
    found.format = SchemaFormat::Sql;
    return found;
  }
  found.graphql_stripped = strip_graphql_comments_and_strings(text);
  if (any_line(*found.graphql_stripped, graphql_line_passes)) {
    found.format = SchemaFormat::GraphQl;
    return found;
  }
  const bool json_like = text.starts_with('{') || text.starts_with('[');
  found.format = json_like && !reads_as_yaml ? SchemaFormat::Json : SchemaFormat::Yaml;
  return found;
}

SchemaFormat schema_format(std::string_view text) { return recognise(text, "").format; }

}  // namespace quorvel::comparison::api
