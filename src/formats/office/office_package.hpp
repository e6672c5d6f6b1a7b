#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/document/extracted_document.hpp"
#include "formats/office/package.hpp"
#include "base/errors/app_error.hpp"

// The text of Office packages: Word (docx family), PowerPoint (pptx family), OpenDocument text
// and presentations, and the worksheets of an xlsx package without its workbook structure. A
// package is read within fixed limits; the body comes first in reading order, then comments,
// pictures, links and descriptions as prefixed lines.
namespace quorvel::comparison::document {

using CancelCheck = std::function<bool()>;

// Most entries a package may hold.
inline constexpr std::size_t PACKAGE_ENTRY_LIMIT = 10'000;
// Most bytes of all bounded part reads of one package together.
inline constexpr std::uint64_t PACKAGE_TEXT_LIMIT = 134'217'728;
// Most bytes of a picture that are hashed.
inline constexpr std::uint64_t PICTURE_HASH_LIMIT = 67'108'864;

// A package read up to its text: the kept parts checked, capitalised, selected and ordered.
struct OfficePackage {
  std::string format_label;  // the extension in capitals (DOCM for docm)
  std::string format;        // docx, pptx, xlsx, odt or odp
  PartList parts;
  // Presentations: slide relationships, notes slides and comment parts by entry name.
  std::unordered_map<std::string, std::string> side_parts;
  // Word: relationship identifier to hyperlink target.
  std::unordered_map<std::string, std::string> hyperlink_targets;
  // One "[image] media/NAME DIGEST" line per picture, sorted.
  std::vector<std::string> image_lines;
  // Pictures of which only the first 64 MiB were hashed.
  std::vector<std::string> notes;
};

// Opens, checks and reads a package up to its ordered parts (the steps shared by every format).
std::expected<OfficePackage, errors::AppError> read_office_package(const std::filesystem::path& path,
                                                                   std::string_view extension,
                                                                   const CancelCheck& cancelled);

// The extracted document of a Word, PowerPoint or OpenDocument text or presentation package; an
// xlsx package gives the text of its worksheet parts. Any other package fails as an unsupported
// comparison.
std::expected<ExtractedDocument, errors::AppError> extract_office_cancellable(const std::filesystem::path& path,
                                                                            std::string_view extension,
                                                                            const CancelCheck& cancelled);

// Some part's raw XML holds a tracked-change marker.
bool has_tracked_changes(const PartList& parts);

}  // namespace quorvel::comparison::document
