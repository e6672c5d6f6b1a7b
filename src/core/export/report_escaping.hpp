#pragma once

#include <string>
#include <string_view>

namespace quorvel::export_ {

// One CSV field, always quoted, its quotes doubled. A text a spreadsheet would read as a formula
// (first character =, +, -, @, TAB or CR, and no number) gets a leading apostrophe.
std::string csv_escape(std::string_view text);

// The text with its control characters shown: C0 codes other than TAB, LF and CR as their
// control pictures (U+2400 plus the code), DEL as U+2421, C1 codes as U+FFFD.
std::string printable(std::string_view text);

// An inline Markdown code span: "—" for an empty text; line breaks as ␍ and ⏎, other controls
// made printable; a fence one backtick longer than the longest run inside, a blank inside it
// when the text begins or ends with a backtick.
std::string markdown_code(std::string_view text);

// Text safe in a Markdown paragraph or heading: line breaks as blanks, HTML's three characters
// as entities, Markdown's marks escaped (list markers at the start too), and no address a
// renderer would turn into a link.
std::string markdown_text(std::string_view text);

// Whether the text ends with the word, in ASCII letters of either case.
bool ends_with_word(std::string_view text, std::string_view word) noexcept;

}  // namespace quorvel::export_
