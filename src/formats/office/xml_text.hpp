#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One XML part of an office package as plain text lines, and the small XML helpers the office
// readers share. The reader knows no schema: it goes by local element names alone, so the same
// rules serve Word, PowerPoint, workbook and OpenDocument parts. Parts arrive as UTF-8 text.
namespace quorvel::comparison::document {

// The part of a qualified name after its first colon; the name itself when it has none.
std::string_view local_name(std::string_view qualified) noexcept;

// The part's text: paragraph-like elements end lines, a few elements stand for a space, deleted
// text, field codes, fallbacks, tracked-change records, phonetic guides and annotations are left
// out, picture descriptions become "[alt text] " lines, and OpenDocument notes follow all other
// lines. With a non-empty `within` list, only text inside elements of those local names is
// taken, each ending a line. Lines are joined by line feeds; any parser error gives "".
std::string extract_xml_text_within(std::string_view part, std::span<const std::string_view> within = {});

// Ends the current line: white-space runs become one space, the ends are trimmed, and the line
// joins `lines` unless it is empty. The current line is emptied.
void push_xml_line(std::vector<std::string>& lines, std::string& current);

// When the current line is blank, every queued description becomes an "[alt text] " line
// (white space collapsed, empty ones dropped); otherwise the queue waits.
void flush_alt_texts(std::vector<std::string>& lines, std::vector<std::string>& queue, const std::string& current);

// Some start tag (not an empty-element tag) has the local name "t"; false on a parser error
// before one.
bool has_run_elements(std::string_view part);

bool is_skipped_xml_element(std::string_view local) noexcept;
bool is_xml_space_element(std::string_view local) noexcept;

// The character of a reference name (between "&" and ";"): the five predefined entities,
// "#" and decimal digits, "#x" and hexadecimal digits; a Unicode scalar value, else none.
std::optional<char32_t> decode_xml_reference(std::string_view name) noexcept;

// Why a part cannot be read, as a clause completing the caller's sentence: "its XML is cut short
// or malformed", "it holds no XML"; none for a well-formed part.
std::optional<std::string_view> xml_error(std::string_view part);

// Whether a part's document type declares entities: their text would reach the document only by
// expanding them, which documents of these formats never need, so such a part is refused.
bool declares_entities(std::string_view part);

// The first attribute of a tag (an event's content) whose key has this local name: its value
// with references resolved (as written when they do not resolve).
std::optional<std::string> local_attribute(std::string_view tag, std::string_view local);
// The same attribute's value as written (invalid UTF-8 replaced).
std::optional<std::string> xml_attribute_by_local_name(std::string_view tag, std::string_view local);

// One attribute list per start or empty-element tag of this local name, in document order:
// (qualified key, value normalized as XML attribute values are; "" when it does not decode).
// A parser error ends the reading with what was collected.
using XmlAttributeList = std::vector<std::pair<std::string, std::string>>;
std::vector<XmlAttributeList> xml_elements_attributes(std::string_view part, std::string_view local);

// The text with every run of Unicode white space made one blank and the ends trimmed.
std::string collapse_white_space(std::string_view text);

}  // namespace quorvel::comparison::document
