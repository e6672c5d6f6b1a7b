#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::runner {

// The key columns of a CSV comparison from the --sheet-key map: its only entry; else the entry
// named like the left file without its extension (letter case aside); else the one named
// "Sheet"; else none.
std::vector<std::string> csv_key_columns(const domain::TextCompareOptions& options, const std::filesystem::path& left_path);

}  // namespace quorvel::comparison::runner
