#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli::arguments {

using Arguments = std::vector<std::string>;

inline constexpr std::string_view MISSING_VALUE = "Missing value after {}";

// The argument after the option at `index`, whatever it holds (an empty text, "-" and texts
// that begin with "-" included); "Missing value after {option}" when the option is the last.
std::expected<std::string_view, std::string> next_argument(const Arguments& arguments, std::size_t index);

// The value at `index`, which follows `option`; a message when it is missing, "-",
// a negative number or another option. An empty value is accepted.
std::expected<std::string, std::string> required_value(const Arguments& arguments, std::size_t index,
                                                       std::string_view option);

// The text as a -L label; a message when it holds a line break.
std::expected<std::string, std::string> one_line_label(std::string_view text);

// true for --warnings-as-differences, false for --no-warnings-as-differences, else nothing.
std::optional<bool> warnings_option(std::string_view argument) noexcept;

// Whether the four columns have the form of git's object columns (hex ids and modes);
// "." stands for an absent object.
bool git_object_columns(const std::string* old_hex, const std::string* old_mode, const std::string* new_hex,
                        const std::string* new_mode) noexcept;

}  // namespace quorvel::cli::arguments
