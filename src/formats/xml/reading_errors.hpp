#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"

// What a reader of XML is told when a document cannot be read: where, and what to do, in one
// line that opens with the side's label.

namespace quorvel::comparison::xml {

// "{side} XML at line {}, column {}: {text}" at `offset` of the document.
std::string message_at(std::string_view side, std::string_view document, std::size_t offset, std::string_view text);

// The message of an error the pull tokenizer reported while reading `document`.
std::string parser_error(std::string_view side, std::string_view document, const pull::Error& error);

// The message of an attribute error in the tag whose name begins at `tag_content` (the byte
// after its "<").
std::string attribute_error(std::string_view side, std::string_view document, std::size_t tag_content,
                            const pull::AttributeError& error);

// The message of an attribute value that does not decode; `raw` is the value as written, a
// slice of `document` when it lies inside it.
std::string value_error(std::string_view side, std::string_view document, std::string_view raw,
                        const pull::ValueError& error);

// The characters after an "&" that can form a reference name: ASCII letters and digits, "#",
// and what Unicode counts as alphabetic or numeric.
std::string reference_name_after(std::string_view text, std::size_t ampersand);

inline constexpr std::string_view lone_ampersand = "write a lone & as &amp;: an & starts a reference such as &lt;";

}  // namespace quorvel::comparison::xml
