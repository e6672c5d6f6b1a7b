#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/spreadsheet/model.hpp"

namespace quorvel::comparison::document::spreadsheet {

using SheetKeyTexts = std::map<std::string, std::vector<std::string>>;

// A key that can name a column by its letters: 1 to 3 capitals, or one ASCII letter of either case.
std::optional<std::size_t> letter_like(std::string_view key);

// The column whose title in the side's first row the key names.
std::optional<std::size_t> header_column(std::span<const Row> rows, std::string_view key);

// The key texts given for a pair: by the left name, then the right name, each exactly and then
// case-insensitively; none when no entry or an empty one applies.
const std::vector<std::string>* pair_key_texts(const SheetKeyTexts& keys, std::string_view left_name,
                                               std::string_view right_name);

// The key columns of a pair resolved on both sides; none, with notes on why, when a key does not
// resolve on a side.
std::optional<SheetKeys> sheet_keys(const Sheet& left, const Sheet& right, const std::vector<std::string>& keys,
                                    std::vector<std::string>& notes);

// Notes for key entries that name no sheet compared on both sides.
void note_unused_keys(const SheetKeyTexts& keys, const std::set<std::string>& compared_names,
                      std::vector<std::string>& notes);

// The values of a column in the rows after the first, when every one is present, not empty and
// distinct.
std::optional<std::set<std::string_view>> key_column_values(std::span<const Row> rows, std::size_t column);

// A note suggesting key columns when the rows of a pair compared by content seem reordered.
void reordered_key_column(const Sheet& left, const Sheet& right, std::vector<std::string>& notes);

}  // namespace quorvel::comparison::document::spreadsheet
