#pragma once

#include <string_view>

namespace quorvel::language_catalog {

// The catalog as a JSON document, two-space indented and ending with a line feed; private to this module.
extern const std::string_view catalog_document;

}  // namespace quorvel::language_catalog
