#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel::comparison::api {

// Where a text begins a CREATE TABLE statement: the byte offset just past TABLE, counted after
// one leading byte-order mark; none when the text does not begin such a statement. Up to three
// modifier words (OR, REPLACE, TEMP, ...) may stand between CREATE and TABLE.
std::optional<std::size_t> create_table_at(std::string_view text);

}  // namespace quorvel::comparison::api
