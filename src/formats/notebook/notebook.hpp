#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/encodings/sha256.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::notebook {

// One cell rendered as the text lines a reader sees; the first is its header line "# %% [type]".
struct Cell {
  std::string cell_type;  // escaped, or "unknown"
  std::vector<std::string> lines;
  // The type, the lines after the header and the digests of payloads and cut texts: equal keys
  // mean equal cells.
  std::string key;
  std::string source;  // joined, not escaped
  std::size_t number = 0;      // from 1
  std::size_t first_line = 0;  // the header line's index in the rendering, from 0
};

struct Notebook {
  std::vector<std::string> header;  // empty unless metadata are rendered
  std::vector<Cell> cells;
  std::string rendering;
  std::size_t first_cell_line = 0;
};

// Reads and renders one notebook (format 4 and later). Fails with an InvalidNotebook error
// "{side} notebook: {reason}".
std::expected<Notebook, errors::AppError> read(std::string_view text, std::string_view side, bool include_outputs,
                                               bool include_metadata);

// The header lines, an empty line after them, then each cell's lines and an empty line.
std::string write_rendering(const std::vector<std::string>& header, const std::vector<Cell>& cells);

// Compact JSON with members in byte order of their names at every depth.
void write_sorted(const value::Node& v, std::string& out);

// A string's text, or an array's string items run together; else the empty text.
std::string joined(const value::Node* v);

// Lines broken at LF, CR LF and a lone CR; no empty last line after a final break.
std::vector<std::string> text_lines(std::string_view text);

// Appends a text's lines, at most 200 lines and 20,000 bytes of them; a text cut short is
// counted in one more line and its digest joins `hashes`.
void push_text(std::string_view text, std::vector<std::string>& lines, std::vector<std::string>& hashes);

// The size and SHA-256 (64 lowercase hex digits) of a Base64 payload, or of its text when it is no
// strict Base64.
std::pair<std::size_t, std::string> binary_size_and_hash(const value::Node* v);

// Renders output `k` of a code cell.
void render_output(const value::Node& output, std::size_t k, std::vector<std::string>& lines,
                   std::vector<std::string>& hashes);

// The text without terminal control sequences (ESC "[" up to its first ASCII letter).
std::string without_terminal_colours(std::string_view text);

// Strict Base64 (standard alphabet, padding required); none for anything else.
std::optional<std::string> decode_base64(std::string_view text);

using encodings::sha256_hex;

}  // namespace quorvel::comparison::notebook
