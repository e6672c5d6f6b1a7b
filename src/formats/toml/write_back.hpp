#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors/app_error.hpp"
#include "base/value/tree.hpp"
#include "formats/toml/document.hpp"

namespace quorvel::comparison::toml {

// The value written into the target TOML text: every byte the change does not touch stays
// (spellings such as 0x1F or 1_000, date-times, comments, dotted keys, headers); a changed value
// keeps its spacing and comment; removed keys and tables leave with their lines; new keys go
// after their table's own keys, new tables and array-of-tables entries after the last section of
// their parent. The source lends date-times and non-finite floats to new values. A leading byte
// order mark of either text is dropped and not written back. Refusals are NativeTaskFailed
// sentences; an unreadable target gives `invalid_toml` for the side "Target".
std::expected<std::string, errors::AppError> write(const value::Node& value, std::optional<std::string_view> target,
                                                   std::optional<std::string_view> source);

// An item of a document read as data, with exact-number markers for the spellings a double does
// not hold; none for an empty item.
std::optional<value::Document> compared(const Document& document, const Item& item);

// The refusal of a number TOML cannot hold, quoting its spelling and naming its value path.
errors::AppError too_large(std::string_view spelling, std::string_view path);

}  // namespace quorvel::comparison::toml
