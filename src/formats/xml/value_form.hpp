#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "base/errors/app_error.hpp"
#include "base/value/tree.hpp"
#include "base/value/value.hpp"

// The XML value form: a document as the shared data tree, in one fixed shape. An element is an
// object {"name", "attributes", "content"}; a content item is {"element": ...} or {"text": ...};
// the root of a whole document adds "namespaces" (prefix to the namespace name first declared).
// The reader writes it in reading order through the functions below.

namespace quorvel::comparison::xml {

// Opens an element value with its name, as a content item when `item`, and opens its attributes.
void begin_element_value(value::TreeBuilder& out, std::string_view name, bool item);
// One attribute, by canonical name, ascending.
void attribute_value(value::TreeBuilder& out, std::string_view name, std::string_view text);
// Closes the attributes and opens the content list.
void begin_content(value::TreeBuilder& out);
// A text item of the content list (never empty).
void text_item(value::TreeBuilder& out, std::string_view text);
// Closes the content list; then the element value too unless `keep_open` (a root that gets its
// "namespaces" later).
void end_element_value(value::TreeBuilder& out, bool item, bool keep_open = false);
// The "namespaces" member of a root left open, and the root closed.
void end_document_value(value::TreeBuilder& out, const std::map<std::string, std::string, std::less<>>& by_prefix);

// The object of the "namespaces" member.
value::Value namespace_declarations(const std::map<std::string, std::string, std::less<>>& namespace_by_prefix);

// A whole text as its value form, read under the label "Target".
std::expected<value::Value, errors::AppError> read_value(std::string_view text);

}  // namespace quorvel::comparison::xml
