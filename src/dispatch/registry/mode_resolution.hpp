#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "dispatch/registry/mode.hpp"
#include "formats/domain/source_format.hpp"
#include "formats/domain/source_payload.hpp"

namespace quorvel::comparison::registry {

// The canonical mode name of a mode name or alias ("plainText" is text, "environmentFile" env),
// or none; names are matched byte for byte, so "auto" and "Text" give none.
std::optional<std::string_view> canonical_mode(std::string_view name) noexcept;

// The mode two detected kinds call for.
const Mode& automatic_mode(domain::SourceFormat left, domain::SourceFormat right) noexcept;

// Whether a detected kind is one of the data formats: json, yaml, toml, ini or plist.
bool is_data_kind(domain::SourceFormat kind) noexcept;

// Whether one side is a CSV or TSV file and the other a spreadsheet workbook, by kind and name.
bool is_delimited_workbook_pair(const domain::SourcePayload& left, const domain::SourcePayload& right);

// The mode a comparison runs in, from the requested name ("auto" or a mode name) and what was
// read; none when the name is neither. Whether an explicitly requested mode fits the sources is
// the caller's to judge: this says only which mode the sources call for.
const Mode* resolve_source_mode(std::string_view requested, const domain::SourcePayload& left,
                                const domain::SourcePayload& right);

// Whether the mode the sources call for answers an explicit request of `requested`: it is that
// mode, or the one the requested row says may answer it.
bool answers(const Mode& requested, const Mode& resolved) noexcept;

// The mode a comparison chosen from the sources runs in: a text comparison is one of the mode
// that claims text comparisons of its kind when a side is of that kind, or the path git names
// (`named`) is; any other is `resolved` itself.
const Mode& claimed(const Mode& resolved, domain::SourceFormat left, domain::SourceFormat right,
                    std::optional<domain::SourceFormat> named) noexcept;

// How a side without text is read by the mode that reads it: that mode's bytes reader when the
// side is of its own kind; none when the side is no text to it.
runner::SideBytes bytes_reader(const Mode& read_as, const domain::SourcePayload& side) noexcept;

// The data modes each side of a comparison in a data mode is read by (left, right): the mode
// itself, or each side's own when both were detected as data formats that differ; none for the
// other modes.
std::optional<std::pair<const Mode*, const Mode*>> data_sides(const Mode& mode, domain::SourceFormat left,
                                                              domain::SourceFormat right) noexcept;

}  // namespace quorvel::comparison::registry
