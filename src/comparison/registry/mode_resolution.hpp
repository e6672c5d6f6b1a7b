#pragma once

#include <optional>
#include <string_view>

#include "domain/source_format.hpp"
#include "domain/source_payload.hpp"

namespace quorvel::comparison::registry {

// The canonical mode of a mode name or alias ("plainText" is text, "environmentFile" env), or
// none; names are matched byte for byte, so "auto" and "Text" give none.
std::optional<std::string_view> canonical_mode(std::string_view name) noexcept;

// The mode two detected kinds call for; always one of the seventeen canonical modes.
std::string_view automatic_mode(domain::SourceFormat left, domain::SourceFormat right) noexcept;

// Whether a detected kind is one of the data formats: json, yaml, toml, ini or plist.
bool is_data_kind(domain::SourceFormat kind) noexcept;

// Whether one side is a CSV or TSV file and the other a spreadsheet workbook, by kind and name.
bool is_delimited_workbook_pair(const domain::SourcePayload& left, const domain::SourcePayload& right);

// The mode a comparison runs in, from the requested name ("auto" or a mode name) and what was
// read; none when the name is neither. Whether an explicitly requested mode fits the sources is
// the caller's to judge: this says only which mode the sources call for.
std::optional<std::string_view> resolve_source_mode(std::string_view requested, const domain::SourcePayload& left,
                                                    const domain::SourcePayload& right);

}  // namespace quorvel::comparison::registry
