#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors/app_error.hpp"
#include "base/value/tree.hpp"

// One XML document read safely into its value form: well-formed documents only, internal entities
// of plain text only, and bounded nesting, element count and entity expansion. An element's
// attributes are bounded by the file's size alone: they cost a few words each while its tag is read.

namespace quorvel::comparison::xml {

inline constexpr std::size_t max_nesting = 256;
inline constexpr std::size_t max_elements = 500'000;
inline constexpr std::uint64_t max_expanded_bytes = 67'108'864;
inline constexpr std::uint64_t max_expanded_megabytes = 64;
// The namespace name the XML prefix is bound to.
inline constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";
// The canonical names of the attribute that sets whether whitespace is kept.
inline constexpr std::string_view xml_space = "xml:space";
inline constexpr std::string_view xml_space_qualified = "{http://www.w3.org/XML/1998/namespace}space";

// The namespace declarations met while reading; the first declaration wins in both maps.
struct DocumentNamespaces {
  std::map<std::string, std::string, std::less<>> prefix_by_namespace;
  std::map<std::string, std::string, std::less<>> namespace_by_prefix;
};

// The members of the root's element value: "namespaces" after "content" for a whole document, or
// only those of any other element.
enum class RootForm { document, element };

// Reads one document straight into its value form (value_form.hpp), whose root is the root
// element; `side` ("Left", "Right", "Target") opens every message. The invalid-XML error on any
// failure; `namespaces` is then to be discarded.
std::expected<value::Document, errors::AppError> parse_document(std::string_view text, std::string_view side,
                                                                DocumentNamespaces& namespaces,
                                                                RootForm form = RootForm::document);

using Scope = std::map<std::string, std::string, std::less<>>;
enum class NameRole { element, attribute };

// The canonical name of a raw name under a scope of prefix bindings.
std::string canonical_name(std::string_view name, const Scope& scope, NameRole role);
// The same as a view: of `name` itself (or its local part) when no namespace name is added, else
// of `storage`, which then holds it.
std::string_view canonical_name(std::string_view name, const Scope& scope, NameRole role, std::string& storage);

}  // namespace quorvel::comparison::xml
