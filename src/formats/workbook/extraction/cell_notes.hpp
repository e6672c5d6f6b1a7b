#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/workbook/extraction/sheet_writer.hpp"

// Comments and links of cells, read from the workbook's own parts; nothing here fails: what
// cannot be read gives fewer notes.
namespace quorvel::comparison::document::workbook_text {

inline constexpr std::size_t NOTE_BUDGET = 100'000;
inline constexpr std::size_t CELLS_PER_LINK = 10'000;

using NotesMap = std::map<std::string, std::vector<CellNote>>;

NotesMap xlsx_cell_notes(const std::filesystem::path& path);
// ods annotations and cell links (the cell texts come with the reader's values).
NotesMap ods_cell_notes(const std::filesystem::path& path);

// Each sheet's notes sorted by position, kind and text, exact repeats removed.
void sort_notes(NotesMap& notes);

}  // namespace quorvel::comparison::document::workbook_text
