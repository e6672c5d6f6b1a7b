#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "face/cli/arguments/parse.hpp"
#include "base/errors/lossy_text.hpp"

namespace quorvel::cli::arguments {

inline constexpr std::string_view STANDARD_INPUT_REFUSED =
    "Standard input is not read; save it to a file and pass that file's path";

// The grammar of each command word; each reads the whole argument list.
ParseResult parse_compare(const Arguments& arguments, bool git_diff_env);
ParseResult parse_batch(const Arguments& arguments);
ParseResult parse_merge(const Arguments& arguments);
ParseResult parse_diff3(const Arguments& arguments);
ParseResult parse_conflicts(const Arguments& arguments);
ParseResult parse_apply_patch(const Arguments& arguments);
ParseResult parse_save_snapshot(const Arguments& arguments);
ParseResult parse_sync(const Arguments& arguments);
ParseResult parse_three_way(const Arguments& arguments);

// The value of the option at `index` under the strict value rule; `index` moves onto it.
inline std::expected<std::string, std::string> strict_value(const Arguments& arguments, std::size_t& index) {
  auto value = required_value(arguments, index + 1, arguments[index]);
  if (value) ++index;
  return value;
}

// The position among `words` of the strict value of the option at `index`; a value that is none
// of them is refused with `refusal`, filled with the value's quoted form.
template <std::size_t Count>
std::expected<std::size_t, std::string> word_value(const Arguments& arguments, std::size_t& index,
                                                   const std::array<std::string_view, Count>& words,
                                                   fmt::format_string<std::string> refusal) {
  auto value = strict_value(arguments, index);
  if (!value) return std::unexpected(std::move(value.error()));
  for (std::size_t i = 0; i < Count; ++i) {
    if (words[i] == *value) return i;
  }
  return std::unexpected(fmt::format(refusal, errors::quoted_form(*value)));
}

}  // namespace quorvel::cli::arguments
