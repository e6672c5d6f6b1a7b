#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "comparison/xml/document.hpp"
#include "errors/app_error.hpp"
#include "value/tree.hpp"
#include "value/value.hpp"

// The XML value form: a document as the shared data tree, in one fixed shape. An element is an
// object {"name", "attributes", "content"}; a content item is {"element": ...} or {"text": ...};
// the root of a whole document adds "namespaces" (prefix to the namespace name first declared).

namespace quorvel::comparison::xml {

// The element value of a node, without "namespaces".
value::Document node_to_value(const XmlNode& node);

// The element value of a document's root with its "namespaces" member last.
value::Document document_value(const XmlNode& root, const DocumentNamespaces& namespaces);

// The object of the "namespaces" member.
value::Value namespace_declarations(const std::map<std::string, std::string, std::less<>>& namespace_by_prefix);

// A whole text as its value form, read under the label "Target".
std::expected<value::Value, errors::AppError> read_value(std::string_view text);

}  // namespace quorvel::comparison::xml
