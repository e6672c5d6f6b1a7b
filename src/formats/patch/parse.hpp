#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors/app_error.hpp"
#include "formats/patch/file_patch.hpp"

namespace quorvel::patch::parse {

// The most lines (old and new together) one hunk may count.
inline constexpr std::uint64_t largest_hunk_lines = 10'000'000;
// The most bytes the binary literals of one patch may inflate to, all together.
inline constexpr std::uint64_t largest_literals_of_a_patch = 268'435'456;

// The file sections of a unified or git patch, in patch order, or a PatchFailed error with the
// one sentence that says what is wrong. Lines that belong to no section (mail headers, commit
// messages) are skipped. The hunks' lines are views into `text`.
std::expected<std::vector<FilePatch>, errors::AppError> parse(std::string_view text);

// The pieces `parse` is made of, public for their tests.

// A hunk range, "START" or "START,COUNT" (each may carry a leading "+"); a missing count is 1.
std::optional<std::pair<std::uint64_t, std::uint64_t>> hunk_header(std::string_view range);

// The path of a "--- " or "+++ " line (the text after the keyword): C-quoted or up to a TAB;
// none for "/dev/null" and "nul".
std::optional<std::string> header_path(std::string_view text);

// The timestamp after the path of a "--- " or "+++ " line, trimmed; none when there is none.
std::optional<std::string_view> header_timestamp(std::string_view text);

// Whether a timestamp is the epoch as diff writes it in some whole quarter-hour time zone, which
// is how plain diffs mark created and deleted files.
bool is_epoch(std::string_view timestamp);

// A C-quoted text at the start of `text`: its unescaped value (invalid UTF-8 replaced) and the
// rest after the closing quote; none without an opening and an unescaped closing quote.
std::optional<std::pair<std::string, std::string_view>> split_quoted(std::string_view text);

}  // namespace quorvel::patch::parse
