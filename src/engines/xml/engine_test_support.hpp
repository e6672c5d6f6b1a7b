#pragma once

#include <string>
#include <string_view>

#include "formats/xml/document.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::xml::testing {

// The value form of an XML text's root element (the text must read).
inline value::Document element_value(std::string_view text) {
  DocumentNamespaces namespaces;
  auto root = parse_document(text, "Left", namespaces, RootForm::element);
  if (!root) return {};
  return std::move(*root);
}

}  // namespace quorvel::comparison::xml::testing
