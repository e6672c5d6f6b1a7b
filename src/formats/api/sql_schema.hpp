#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/value/tree.hpp"

// SQL schemas (DDL scripts) read by a lightweight reader that understands CREATE TABLE only:
// {"tables": {name: {column: definition, constraint key: constraint, "(table options)": ...}}},
// every text normalized so that spacing, letter case outside quotes and a spelled-out NULL are
// no change. Several dialects are read at once.
namespace quorvel::comparison::api {

// The tree of a script, or the name of the table whose column list is not closed before its
// statement ends.
std::expected<value::Document, std::string> parse_sql_schema(std::string_view text);

// The words of a text with their byte offsets: white space separates them, except inside double
// quotes, backticks and square brackets; a word beginning with "." or following one that ends
// with "." joins it, with the white space between them.
struct SqlWord {
  std::string_view text;
  std::size_t offset = 0;
};
std::vector<SqlWord> sql_words(std::string_view text);

// Trimmed, letters outside single and double quotes in upper case, white space kept as one space
// only between two word characters: "varchar ( 255 )" becomes "VARCHAR(255)".
std::string normalized_column(std::string_view text);

// One of the SQL type names (int, varchar, timestamptz, ...), in any letter case.
bool is_sql_type(std::string_view word);

// The table name from the last word before a column list: quoted parts keep their spelling
// without the quotes, other parts are lower-cased, parts joined with ".".
std::string sql_table_name(std::string_view word);

// The statements of a script other than CREATE TABLE, normalized, sorted, without repeats.
std::vector<std::string> sql_statements(std::string_view text);
bool sql_unparsed_statements_differ(std::string_view left, std::string_view right);

}  // namespace quorvel::comparison::api
