// The API schema readers on any text: GraphQL SDL and SQL DDL read into trees of their fixed
// shape (never failing, but for an SQL column list left open), quoted SQL sections pass the
// cleaning unchanged, and reading a side answers in the form recognition found; a GraphQL side
// fails exactly when the grammar check finds where it leaves the grammar.

#include <cstdint>
#include <string>

#include "engines/api/reading.hpp"
#include "engines/api/recognition.hpp"
#include "formats/api/graphql.hpp"
#include "formats/api/graphql_syntax.hpp"
#include "formats/api/sql_cleaning.hpp"
#include "formats/api/sql_schema.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"
#include "base/value/tree.hpp"

namespace {

using quorvel::value::Node;

bool is_string_list(const Node& node) {
  if (!node.is_array()) return false;
  for (const Node& item : node.items())
    if (!item.is_string()) return false;
  return true;
}

// {"types": {Name: {member: text, "__implements": [names]}}} or {"tables": {name: {member: text}}}.
void check_shape(const Node& root, std::string_view top, bool lists_allowed) {
  FUZZ_CHECK(root.is_object() && root.size() == 1);
  const Node* objects = root.get(top);
  FUZZ_CHECK(objects && objects->is_object());
  for (const auto& [name, object] : objects->fields()) {
    FUZZ_CHECK(object.is_object());
    for (const auto& [member, value] : object.fields())
      FUZZ_CHECK(value.is_string() || (lists_allowed && member == "__implements" && is_string_list(value)));
  }
}

// A quoted section of `body`, written the way the text's own quoting escapes its closing character.
std::string quoted_section(std::string_view body, char open, char close) {
  std::string out(1, open);
  for (const char c : body) {
    out += c;
    if (c == close) out += close;
  }
  out += close;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  using namespace quorvel::comparison::api;
  // Sides reach the readers decoded.
  const std::string text = encodings::lossy_utf8(fuzz::as_text(data, size));

  const GraphqlSchema graphql = parse_graphql("Left", text);
  check_shape(graphql.tree.root(), "types", true);
  FUZZ_CHECK(graphql.warnings.size() <= 1);
  FUZZ_CHECK(encodings::is_valid_utf8(strip_graphql_comments_and_strings(text)));

  const std::string cleaned = without_sql_comments(text);
  FUZZ_CHECK(encodings::is_valid_utf8(cleaned));
  if (const auto tables = parse_sql_schema(text)) check_shape(tables->root(), "tables", false);
  (void)sql_statements(text);
  if (text.find('\\') == std::string::npos) {
    for (const auto& [open, close] : {std::pair{'\'', '\''}, std::pair{'"', '"'}, std::pair{'`', '`'}}) {
      const std::string section = quoted_section(text, open, close);
      FUZZ_CHECK(without_sql_comments(section) == section);
    }
  }

  const SchemaFormat format = schema_format(text);
  const auto schema = parse_schema(text, "Right");
  if (schema) {
    const std::string_view expected = format == SchemaFormat::GraphQl ? graphql_language
                                      : format == SchemaFormat::Sql   ? sql_language
                                                                      : openapi_language;
    FUZZ_CHECK(schema->language == expected);
    FUZZ_CHECK(format != SchemaFormat::GraphQl || !graphql_syntax_error(text));
  } else {
    FUZZ_CHECK(schema.error().side() == "right");
    if (format == SchemaFormat::GraphQl) {
      const auto error = graphql_syntax_error(text);
      FUZZ_CHECK(error.has_value() && error->line >= 1 && error->column >= 1);
      FUZZ_CHECK(encodings::is_valid_utf8(error->reason));
    }
  }
  return 0;
}
