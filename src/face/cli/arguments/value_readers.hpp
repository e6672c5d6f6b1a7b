#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "face/cli/arguments/compare_options.hpp"
#include "face/cli/arguments/readers.hpp"
#include "base/encodings/text_encoding.hpp"

// Readers of the typed values of the comparison request. Each gives the value, or a finished
// message that names the option and shows the text received.
namespace quorvel::cli::arguments {

// An encoding name, for `option` (--encoding, --left-encoding or --right-encoding).
std::expected<encodings::TextEncoding, std::string> parse_encoding(std::string_view option, std::string_view value);

// A --language value as written, or nothing for "auto" (the language is then detected).
std::expected<std::optional<std::string>, std::string> parse_language(std::string_view value);

std::expected<ColorChoice, std::string> parse_color_choice(std::string_view value);
std::expected<CompareOutputFormat, std::string> parse_compare_output_format(std::string_view value);
// "auto" (none: the sources choose), or a mode's name or alias in the registry's table.
std::expected<const comparison::registry::Mode*, std::string> parse_compare_mode(std::string_view value);

// The --context count standing at `index`: digits only, saturating at 4,294,967,295.
std::expected<std::uint32_t, std::string> parse_context(const Arguments& arguments, std::size_t index);

}  // namespace quorvel::cli::arguments
