#pragma once

#include <string>
#include <string_view>

namespace quorvel::report {

// Names, labels, notes and option items as HTML text: the five markup characters as entities;
// tab and line breaks kept; other C0 controls as control pictures, DEL as U+2421; C1 controls,
// direction marks and the line, paragraph and embedding controls as "[U+XXXX]".
std::string escape(std::string_view text);
void append_escaped(std::string& out, std::string_view text);

// A line in a code cell: the five markup characters as entities, tab kept, U+FEFF as a "[BOM]"
// mark and every other control (line breaks too), direction mark and embedding control as a
// "[U+XXXX]" mark, each in a span of class ctl.
std::string escape_text(std::string_view line);
void append_escaped_text(std::string& out, std::string_view line);

}  // namespace quorvel::report

namespace quorvel::export_ {

// The HTML table report's escaping: &, <, > and the double quote as entities (not the
// apostrophe); tab and line breaks kept; other C0 controls as control pictures, DEL as U+2421,
// C1 controls as U+FFFD.
std::string escape_html(std::string_view text);

}  // namespace quorvel::export_
