#pragma once

#include <expected>
#include <string_view>

#include "comparison/data/data_format.hpp"
#include "comparison/data/data_input.hpp"
#include "comparison/data/parsed.hpp"
#include "errors/app_error.hpp"

namespace quorvel::comparison::data {

// Reads a text of any data format for the side the label names ("Left", "Right", or a label of
// the caller's): its data, its reading warnings at their value paths and its number spellings.
// A reader's error passes unchanged; a format whose reader this build lacks is an unsupported mode.
std::expected<Parsed, errors::AppError> parse(DataFormat format, std::string_view text, std::string_view side_label);

// Reads one side of a data comparison: the document, the notes on how it is compared and the
// format's kind names. Every format but property lists needs text: bytes that are not UTF-8 are
// unsupported text.
std::expected<Reading, errors::AppError> read_input(DataFormat format, DataInput input, std::string_view side_label);

// The input as text: a text as it is; bytes when they are UTF-8, else unsupported text.
std::expected<std::string_view, errors::AppError> text_of(DataInput input);

// The unsupported mode, named by the format, for a format whose reader this build lacks.
errors::AppError reader_missing(DataFormat format);

}  // namespace quorvel::comparison::data
