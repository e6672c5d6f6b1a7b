/*
 * Turns parsed XML nodes into the shared data tree by streaming them through a TreeBuilder.
 * Elements recurse through write_element and write_members, with each begin call matched by an
 * end, so the builder is back at the caller's level when a helper returns. write_members leaves
 * opening and closing the object to its caller, which lets document_value put one more member into
 * the root's object.
 */
#include "comparison/xml/value_form.hpp"

#include "value/tree_bridge.hpp"

namespace quorvel::comparison::xml {

namespace {

void write_element(value::TreeBuilder& out, const XmlNode& node);

// The three members of an element value, into an open object.
void write_members(value::TreeBuilder& out, const XmlNode& node) {
  out.name("name").string(node.name);
  out.name("attributes").begin_object();
  for (const auto& [name, text] : node.attributes) out.name(name).string(text);
  out.end();
  out.name("content").begin_array();
  for (const auto& child : node.children) {
    // Each item is an object with a single member, so mixed content keeps its order: the text hi
    // followed by an element b gives a text item, then an element item.
    out.begin_object();
    if (child.is_element()) {
      out.name("element");
      write_element(out, *child.element);
    } else {
      out.name("text").string(child.text);
    }
    out.end();
  }
  out.end();
}

void write_element(value::TreeBuilder& out, const XmlNode& node) {
  out.begin_object();
  write_members(out, node);
  out.end();
}

void write_namespaces(value::TreeBuilder& out, const std::map<std::string, std::string, std::less<>>& by_prefix) {
  out.begin_object();
  for (const auto& [prefix, name] : by_prefix) out.name(prefix).string(name);
  out.end();
}

}  // namespace

value::Document node_to_value(const XmlNode& node) {
  value::TreeBuilder out;
  write_element(out, node);
  return out.finish();
}

value::Document document_value(const XmlNode& root, const DocumentNamespaces& namespaces) {
  value::TreeBuilder out;
  out.begin_object();
  write_members(out, root);
  out.name("namespaces");
  write_namespaces(out, namespaces.namespace_by_prefix);
  out.end();
  return out.finish();
}

value::Value namespace_declarations(const std::map<std::string, std::string, std::less<>>& namespace_by_prefix) {
  value::TreeBuilder out;
  write_namespaces(out, namespace_by_prefix);
  // The temporary document lives until the end of the full expression, so its root is still valid
  // while to_value reads it.
  return value::to_value(out.finish().root());
}

std::expected<value::Value, errors::AppError> read_value(std::string_view text) {
  DocumentNamespaces namespaces;
  auto root = parse_document(text, "Target", namespaces);
  if (!root) return std::unexpected(std::move(root.error()));
  return value::to_value(document_value(*root, namespaces).root());
}

}  // namespace quorvel::comparison::xml
