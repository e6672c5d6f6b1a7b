/*
 * Builds folder entries for tests from a sign, a path, a size and a kind, filling in the matching
 * type, description and sizes.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/folder_entry.hpp"

namespace quorvel::comparison::folder_moves {

// A removed ("-") or added ("+") entry of a test list; sizes go on the entry's own side.
inline domain::FolderEntryDifference entry(char sign, std::string path, std::uint64_t size = 10,
                                           std::string_view kind = "file") {
  using domain::FolderDifferenceType;
  domain::FolderEntryDifference d;
  d.relative_path = std::move(path);
  d.entry_type = domain::entry_kind_from_spelling(kind);
  // A sign other than '-' or '+' gives an identical entry.
  d.difference_type = sign == '-'   ? FolderDifferenceType::Removed
                      : sign == '+' ? FolderDifferenceType::Added
                                    : FolderDifferenceType::Identical;
  d.description = sign == '-' ? "Exists only on the left" : sign == '+' ? "Exists only on the right" : "Entries match";
  // Testing for the opposite sign lets an identical entry receive its size on both sides.
  if (sign != '+') d.left_size = size;
  if (sign != '-') d.right_size = size;
  return d;
}

}  // namespace quorvel::comparison::folder_moves
