#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/document/format_table.hpp"
#include "formats/office/formatting/vocabulary.hpp"
#include "formats/office/package.hpp"
#include "base/errors/app_error.hpp"

// The formatting of a Word or OpenDocument text: its package opened within the office limits, its
// text parts walked with the tracker of its format, and the lines checked against the text the
// document comparison compared, so that line n here is line n there.
namespace quorvel::comparison::document::formatting {

using FormattingCancel = std::function<bool()>;

// Docx for the Word family, Odt for OpenDocument texts and templates; none for any other format
// label or extension.
std::optional<DocumentFormat> format_of(std::string_view label);

// The parts of a package the reader walks, in reading order, and Word's style parts by name
// (the first theme part under "word/theme").
struct Parts {
  PartList contents;
  std::map<std::string, std::string> styles;
};

// Collects the parts of an opened package; `read_so_far` counts the bytes read against the
// package's total.
std::expected<Parts, errors::AppError> read_parts(const zip::Archive& archive, DocumentFormat format,
                                                  const std::optional<std::string>& main_part,
                                                  const FormattingCancel& cancelled, std::uint64_t& read_so_far);

// Whether the lines are the text: equal once both are lower-cased, or the text goes on after
// them with a line feed and only comment, link, picture and alt-text lines.
bool lines_agree(const std::vector<Line>& lines, std::string_view text);

// The formatting of the file, whose compared text is `text`; none for a format without
// formatting or lines that disagree with the text. Reading errors are worded; a canceled read is
// "Comparison canceled".
std::expected<std::optional<Formatting>, errors::AppError> read(const std::filesystem::path& path, std::string_view label,
                                                               std::string_view text, const FormattingCancel& cancelled);

}  // namespace quorvel::comparison::document::formatting
