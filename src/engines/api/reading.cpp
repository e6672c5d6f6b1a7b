/*
 * Turns schema text into a `ParsedSchema`: a value tree with its language, warnings, number or key
 * spellings where the reader gives them, and the text. `parse_schema` lets `recognise` pick the
 * form, then hands over to the matching reader, which takes over whatever recognition already
 * parsed. Failures come back as errors worded for the side named by the label.
 * `without_graphql_kinds` is a separate later step that drops the kind members from a GraphQL
 * tree.
 */
#include "engines/api/reading.hpp"

#include <fmt/format.h>

#include <numeric>
#include <utility>

#include "engines/api/internal/recognised.hpp"
#include "formats/api/graphql.hpp"
#include "formats/api/graphql_syntax.hpp"
#include "formats/api/sql_schema.hpp"
#include "formats/json/syntax.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/value/nesting_refusal.hpp"

namespace quorvel::comparison::api {

namespace {

using Kind = errors::AppError::Kind;

constexpr std::string_view invalid_json_detail = "{} API schema is not valid JSON";
constexpr std::string_view yaml_detail_prefix = "{} YAML: ";
constexpr std::string_view invalid_yaml_detail = "{} API schema: {}";
constexpr std::string_view unclosed_table_detail = "{} SQL: the table {} is not closed before its statement ends";
constexpr std::string_view graphql_syntax_detail = "{} GraphQL: {} at line {}, column {}";
// The order of this list affects the result of `order_without_kinds`. For members `__kind`,
// `__implements`, `a`, `b`, taking out `__kind` first leaves `b`, `a`; the other way round would
// leave `a`, `b`.
constexpr std::array<std::string_view, 2> kind_members = {"__kind", "__implements"};

errors::AppError on_side(errors::AppError error, std::string_view label) {
  return errors::AppError::on_side(std::move(error), encodings::ascii_lower(label));
}

// The YAML reader's error for the side, reworded as the API schema's.
errors::AppError yaml_failure(errors::AppError error, std::string_view label) {
  if (error.kind() != Kind::InvalidYaml) return error;
  const std::string prefix = fmt::format(fmt::runtime(yaml_detail_prefix), label);
  // `rest` is a view into `error`, which therefore has to stay alive until the new text is
  // formatted. With the label `Left`, `Left YAML: bad indent` becomes `Left API schema: bad
  // indent`, even if the prefix was repeated.
  std::string_view rest = error.text();
  while (!prefix.empty() && rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  return on_side(errors::AppError::with_text(Kind::InvalidYaml, fmt::format(invalid_yaml_detail, label, rest)), label);
}

// A type's members in the order they stand once the kind members are taken out, each removal
// moving the last member into the freed place.
std::vector<std::size_t> order_without_kinds(const value::Node& type) {
  std::vector<std::size_t> order(type.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto fields = type.fields();
  for (const std::string_view removed : kind_members) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (fields[order[i]].name() != removed) continue;
      // When the match is already the last entry this assigns it to itself, and the pop still
      // removes it.
      order[i] = order.back();
      order.pop_back();
      break;
    }
  }
  return order;
}

// The types object without the kind members of its types; every value is the tree's own node.
void write_types_without_kinds(value::TreeBuilder& out, const value::Node& types) {
  out.begin_object();
  for (const auto& [name, type] : types.fields()) {
    out.name(name);
    if (!type.is_object()) {
      out.node(type);
      continue;
    }
    out.begin_object();
    const auto fields = type.fields();
    for (const std::size_t i : order_without_kinds(type)) out.name(fields[i].name()).node(fields[i].value);
    out.end();
  }
  out.end();
}

std::expected<ParsedSchema, errors::AppError> read_json(Recognised& found, std::string_view label) {
  // The document is moved out, so `found` can be read only once. Depth is tested before the
  // general failure, so that text nested too deeply gets the message with the limit rather than
  // being called invalid JSON.
  if (found.json) return ParsedSchema{{}, std::move(*found.json), openapi_language, {}, found.text};
  if (found.too_deep)
    return std::unexpected(on_side(value::nesting_refusal(encodings::ascii_lower(label), "JSON", json::syntax::depth_limit), label));
  return std::unexpected(on_side(errors::AppError::with_text(Kind::InvalidJson, fmt::format(invalid_json_detail, label)), label));
}

std::expected<ParsedSchema, errors::AppError> read_yaml(Recognised& found, std::string_view label) {
  // Recognition may have tried YAML already, with either a reading or an error; both are reused,
  // and the stream is read only if it was not tried.
  if (!found.yaml) found.yaml = yaml::read_stream(found.text, label);
  auto& reading = *found.yaml;
  if (!reading) return std::unexpected(yaml_failure(std::move(reading.error()), label));
  return ParsedSchema{{}, std::move(reading->compared.value), openapi_language, std::move(reading->compared.spellings),
                      found.text};
}

}  // namespace

std::expected<ParsedSchema, errors::AppError> parse_schema(std::string_view text, std::string_view label) {
  Recognised found = recognise(text, label);
  switch (found.format) {
    case SchemaFormat::Json: return read_json(found, label);
    case SchemaFormat::Yaml: return read_yaml(found, label);
    case SchemaFormat::GraphQl: {
      // The reader takes any text; what the grammar does not allow is refused before it.
      if (auto error = graphql_syntax_error(found.text))
        return std::unexpected(on_side(errors::AppError::with_text(Kind::InvalidGraphql,
                                                                   fmt::format(graphql_syntax_detail, label, error->reason,
                                                                               error->line, error->column)),
                                       label));
      // The stripped text is passed along when recognition made it, which spares removing comments
      // and descriptions again.
      GraphqlSchema schema = found.graphql_stripped ? parse_stripped_graphql(label, found.text, *found.graphql_stripped)
                                                    : parse_graphql(label, found.text);
      return ParsedSchema{std::move(schema.warnings), std::move(schema.tree), graphql_language, {}, found.text};
    }
    case SchemaFormat::Sql: {
      auto tree = parse_sql_schema(found.text);
      // The error of the SQL reader is the name of the unclosed table, which fills the second
      // place in the message.
      if (!tree)
        return std::unexpected(
            on_side(errors::AppError::with_text(Kind::InvalidSql, fmt::format(unclosed_table_detail, label, tree.error())), label));
      return ParsedSchema{{}, std::move(*tree), sql_language, {}, found.text};
    }
  }
  // Each case above returns, so this is reached only if `format` holds a value outside the listed
  // forms.
  return std::unexpected(errors::AppError::native("unknown schema form"));
}

value::Document without_graphql_kinds(value::Document tree, std::string_view language) {
  const value::Node& root = tree.root();
  const value::Node* types = root.is_object() ? root.get("types") : nullptr;
  // Other languages, and GraphQL trees without a `types` object, are handed back unchanged.
  if (language != graphql_language || types == nullptr || !types->is_object()) return tree;
  value::TreeBuilder out;
  // The new tree holds the old one's memory, so its nodes are shared, not copied.
  out.keep(std::move(tree));
  out.begin_object();
  for (const auto& [name, member] : root.fields()) {
    out.name(name);
    // `root` and `types` were taken before the tree was moved into `out` and are still used here,
    // so the nodes must keep their addresses. Comparing addresses picks out the very member that
    // `get` returned.
    if (&member == types) write_types_without_kinds(out, member);
    else out.node(member);
  }
  out.end();
  return out.finish();
}

}  // namespace quorvel::comparison::api
