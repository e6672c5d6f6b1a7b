#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "formats/json/read_window.hpp"
#include "formats/json/syntax.hpp"
#include "formats/json/tokenizer.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::json {

// Reads a whole JSON or JSONC document for one side ("Left" or "Right"): a leading byte-order
// mark is dropped, malformed text becomes an InvalidJson error with a plain sentence, and nesting
// beyond 500 levels a ComparisonIncomplete error.
std::expected<syntax::DocumentRead, errors::AppError> parse_noting_leniency(std::string_view text, std::string_view side_label);
// The same reading of a file's text, read through a small window so that the text is never held
// whole (only the words of a failure need it, and it is read again for them). An unreadable file
// is an Io error.
std::expected<syntax::DocumentRead, errors::AppError> parse_file_noting_leniency(const std::filesystem::path& path,
                                                                                 std::string_view side_label);
// The same reading of a text that `reader` hands over in pieces, for callers that only ask whether
// it reads: none when the text is malformed or a read fails (the words would need the whole text).
std::optional<syntax::DocumentRead> read_through_window(ReadWindow::Reader reader);

// The value and spelling table of a plain JSON text; none for malformed text and for text with
// comments or trailing commas. Repeated member names keep the last value without complaint.
struct StrictRead {
  value::Value value;
  value::SpellingTable spellings;
};
std::optional<StrictRead> read_strict(std::string_view text);
// A plain JSON text as an arena tree whose arrays and objects nest at most `depth_limit` levels
// (the outermost value is level 1); else the plain sentence of the first fault with its line and
// column, such as "a comma or } should come here at line 3, column 5".
std::expected<value::Document, std::string> read_strict_document(std::string_view text, std::size_t depth_limit);

// Whether `read_strict` would read the text, asked without building a tree.
bool is_strict(std::string_view text);

// The same check, which also calls `visit` with each member of a top-level object: its decoded
// name, the first token of its value and the text (a repeated name is visited again, as its last
// value is the one kept).
bool for_each_top_member(std::string_view text,
                         const std::function<void(std::string_view, const syntax::Token&, std::string_view)>& visit);

// The member names of the object that opens the text (its first byte "{"), as they stand between
// their quotes, each given to `visit` with whether it holds an escape, found by a quick pass that
// only follows strings and brackets: exact for JSON, and some names or none for other text.
void for_each_top_name_unchecked(std::string_view text, const std::function<void(std::string_view, bool)>& visit);

}  // namespace quorvel::comparison::json
