#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/app_error.hpp"

// The element tree of one XML document, read safely: well-formed documents only, internal
// entities of plain text only, and bounded nesting, element count and entity expansion.

namespace quorvel::comparison::xml {

inline constexpr std::size_t max_nesting = 256;
inline constexpr std::size_t max_elements = 500'000;
inline constexpr std::uint64_t max_expanded_bytes = 67'108'864;
inline constexpr std::uint64_t max_expanded_megabytes = 64;
// The namespace name the XML prefix is bound to.
inline constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";

struct XmlNode;

// One child: an element, or character data (never empty).
struct XmlContent {
  std::unique_ptr<XmlNode> element;
  std::string text;

  bool is_element() const noexcept { return element != nullptr; }
};

struct XmlNode {
  // Canonical: "{namespace}local" when the prefix (or the default namespace) is bound to a
  // non-empty namespace name, else as written.
  std::string name;
  // Canonical names, unique, ascending by bytes; values decoded and normalized.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlContent> children;
};

// The namespace declarations met while reading; the first declaration wins in both maps.
struct DocumentNamespaces {
  std::map<std::string, std::string, std::less<>> prefix_by_namespace;
  std::map<std::string, std::string, std::less<>> namespace_by_prefix;
};

// Reads one document into its root element; `side` ("Left", "Right", "Target") opens every
// message. The invalid-XML error on any failure; `namespaces` is then to be discarded.
std::expected<XmlNode, errors::AppError> parse_document(std::string_view text, std::string_view side,
                                                        DocumentNamespaces& namespaces);

using Scope = std::map<std::string, std::string, std::less<>>;
enum class NameRole { element, attribute };

// The canonical name of a raw name under a scope of prefix bindings.
std::string canonical_name(std::string_view name, const Scope& scope, NameRole role);

// CR LF, and then a lone CR, become LF.
std::string normalize_line_breaks(std::string_view text);

}  // namespace quorvel::comparison::xml
