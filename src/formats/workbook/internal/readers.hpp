/*
 * Declares four openers with the same signature, so a caller can pick one by format and handle the
 * result alike: an owned Workbook, or a Failure in its place.
 */
#pragma once

#include <expected>
#include <filesystem>
#include <memory>

#include "formats/workbook/workbook.hpp"

namespace quorvel::comparison::workbook::internal {

std::expected<std::unique_ptr<Workbook>, Failure> open_xlsx(const std::filesystem::path& path);
std::expected<std::unique_ptr<Workbook>, Failure> open_ods(const std::filesystem::path& path);
std::expected<std::unique_ptr<Workbook>, Failure> open_xlsb(const std::filesystem::path& path);
std::expected<std::unique_ptr<Workbook>, Failure> open_xls(const std::filesystem::path& path);

}  // namespace quorvel::comparison::workbook::internal
