/*
 * Declares the parsers that each turn a whole argument list into a parse result, with a shared
 * refusal text for standard input. The comparison parser alone takes a flag as well, which lets a
 * single path stand for an unmerged file.
 */
#pragma once

#include <string_view>

#include "cli/arguments/parse.hpp"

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

}  // namespace quorvel::cli::arguments
