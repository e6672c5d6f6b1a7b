#pragma once

#include <expected>
#include <string_view>

#include "base/errors/app_error.hpp"
#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"
#include "formats/data/data_format.hpp"

namespace quorvel::comparison::data_merge {

// One side of a merge read in its own format: the tree, the spellings its reader lists apart
// from the tree, and whether the reading left something out of the tree (a repeated key or
// section, a tag).
struct FormatReading {
  value::Document document;
  value::SpellingTable spellings;
  bool leaves_out = false;
};

// Reads a text without byte order mark in a format other than JSON, naming the side `reading`
// in errors ("Ours INI: ..."). Formats without a writer here are an unsupported mode.
std::expected<FormatReading, errors::AppError> read_format(data::DataFormat format, std::string_view text,
                                                           std::string_view reading);

}  // namespace quorvel::comparison::data_merge
