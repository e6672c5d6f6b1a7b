/*
 * Writes XML elements into a TreeBuilder as objects with name, attributes and content, and parses
 * text into such a value. Calls follow the element: begin_element_value, attribute_value per
 * attribute, begin_content, the children, end_element_value. The later steps close what the
 * earlier ones left open.
 */
#include "formats/xml/value_form.hpp"

#include "formats/xml/document.hpp"
#include "base/value/tree_bridge.hpp"

namespace quorvel::comparison::xml {

namespace {

void write_namespaces(value::TreeBuilder& out, const std::map<std::string, std::string, std::less<>>& by_prefix) {
  out.begin_object();
  for (const auto& [prefix, name] : by_prefix) out.name(prefix).string(name);
  out.end();
}

}  // namespace

void begin_element_value(value::TreeBuilder& out, std::string_view name, bool item) {
  // Inside a content array the element is wrapped under the key "element", which tells it from a
  // text item.
  if (item) out.begin_object().name("element");
  out.begin_object();
  out.name("name").string(name);
  out.name("attributes").begin_object();
}

void attribute_value(value::TreeBuilder& out, std::string_view name, std::string_view text) {
  out.name(name).string(text);
}

void begin_content(value::TreeBuilder& out) {
  // Closes the attributes object, even when it got no entries.
  out.end();
  out.name("content").begin_array();
}

void text_item(value::TreeBuilder& out, std::string_view text) { out.begin_object().name("text").string(text).end(); }

void end_element_value(value::TreeBuilder& out, bool item, bool keep_open) {
  out.end();
  // The object stays open for end_document_value, which adds the namespaces and closes it; an item
  // wrapper is not closed on this path.
  if (keep_open) return;
  out.end();
  if (item) out.end();
}

void end_document_value(value::TreeBuilder& out, const std::map<std::string, std::string, std::less<>>& by_prefix) {
  out.name("namespaces");
  write_namespaces(out, by_prefix);
  out.end();
}

value::Value namespace_declarations(const std::map<std::string, std::string, std::less<>>& namespace_by_prefix) {
  value::TreeBuilder out;
  write_namespaces(out, namespace_by_prefix);
  return value::to_value(out.finish().root());
}

std::expected<value::Value, errors::AppError> read_value(std::string_view text) {
  DocumentNamespaces namespaces;
  auto document = parse_document(text, "Target", namespaces);
  if (!document) return std::unexpected(std::move(document.error()));
  return value::to_value(document->root());
}

}  // namespace quorvel::comparison::xml
