#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "comparison/folder/entry.hpp"
#include "comparison/folder/folder_compare_options.hpp"
#include "domain/folder_entry.hpp"
#include "errors/app_error.hpp"

namespace quorvel::comparison::folder {

// "{d} of {e} archive entries differ" with the clauses for members the filters left out and for
// a listing cut short.
std::string differing_description(std::uint64_t differing, std::uint64_t entries, std::uint64_t listed,
                                  std::uint64_t left_out);
// "; the folder's filters leave out {} more entries", or nothing.
std::string left_out_clause(std::uint64_t left_out);

// Two archives whose bytes may differ, compared by their members: the verdict about their
// contents and the archive contents record. Fails only when the comparison is canceled.
std::expected<void, errors::AppError> compare_contents(domain::FolderEntryDifference& difference, const Entry& left,
                                                       const Entry& right, const FolderCompareOptions& options,
                                                       const std::function<bool()>& cancelled);

}  // namespace quorvel::comparison::folder
