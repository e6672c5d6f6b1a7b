#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engines/spreadsheet/column_shift.hpp"
#include "engines/spreadsheet/model.hpp"
#include "core/text_rules/text_rules.hpp"
#include "formats/domain/spreadsheet_rows.hpp"

namespace quorvel::comparison::document::spreadsheet {

// One entry of the pairing: both sheets (left and right index), or one side's sheet only.
struct SheetPair {
  enum class Kind : std::uint8_t { Both, LeftOnly, RightOnly };
  Kind kind = Kind::Both;
  std::size_t left = 0;
  std::size_t right = 0;

  friend bool operator==(const SheetPair&, const SheetPair&) = default;
};

// The sheets of both sides paired by name, content, name in other case and shared rows, in the
// left workbook's order with added sheets after the left sheet their partner follows.
std::vector<SheetPair> pair_sheets(std::span<const Sheet> left, std::span<const Sheet> right);

// A difference for a paired sheet whose name changed.
void report_rename(const Sheet& left, const Sheet& right, DifferenceTally& tally);

// Two sheets realigned on the columns their headers share.
struct AlignedSheets {
  Sheet left;
  Sheet right;
  std::vector<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>> columns;
  std::vector<domain::SpreadsheetRowDifference> column_rows;
};

// The realigned copies, with the inserted and removed columns reported; none when some cell lies
// outside the header columns.
std::optional<AlignedSheets> aligned_sheets(const Sheet& left, const Sheet& right, const ColumnShift& shift,
                                            const text_rules::TextRules& rules, DifferenceTally& tally);

// The record of a realigned pair: columns as positions in the column list, column rows after.
void finish_aligned(domain::SpreadsheetSheetRows& record, AlignedSheets& aligned);

// Notes for a pair compared without realignment whose header columns seem shifted.
void shift_notes(const Sheet& left, const Sheet& right, std::vector<std::string>& notes);

}  // namespace quorvel::comparison::document::spreadsheet
