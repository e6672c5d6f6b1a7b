#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/value/value.hpp"
#include "face/report_render/drawn_rows.hpp"
#include "face/report_render/report_style.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::report {

// What a folder report needs to embed changed files: both folders and the options each file is
// compared with. Given only for two folders on disk.
struct EmbedSettings {
  std::filesystem::path left_root;
  std::filesystem::path right_root;
  domain::TextCompareOptions text_options;
};

// The budgets of embedding.
inline constexpr std::size_t MOST_EMBEDDED_FILES = 25;
inline constexpr std::size_t MOST_EMBEDDED_ROWS = 5'000;
inline constexpr std::uint64_t LARGEST_EMBEDDED_FILE = 1'048'576;
inline constexpr std::size_t MOST_NAMED_FILES = 20;

// The HTML page of a folder or archive comparison: the entries that differ in one table, then
// the changed text files compared line by line within the budgets, every file left out named.
std::string folder_report(const PageHeader& header, std::span<const value::Value> entries,
                          const std::optional<EmbedSettings>& embed, const ReportStyle& style, TokenBudget& budget);

// The Original or Updated cell of an entry, for side "left" or "right".
std::string entry_side(const value::Value& entry, std::string_view side);

// One file as embedding reads it.
struct NotText {};
struct TooLargeOrUnreadable {};
using EmbeddedFile = std::variant<std::string, NotText, TooLargeOrUnreadable>;

// Reads a file to embed: only a regular file (opened without blocking, so that a pipe swapped in
// never hangs the report) of at most LARGEST_EMBEDDED_FILE bytes, decoded as text.
EmbeddedFile read_embedded_file(const std::filesystem::path& path);

// The escaped list of paths a note names: the first 20, then ", and N more".
std::string embedded_files_list(std::span<const std::string> paths);

}  // namespace quorvel::report
