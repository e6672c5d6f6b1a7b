#include "comparison/binary/front.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "comparison/archive/plain_reason.hpp"
#include "comparison/binary/image_options.hpp"
#include "comparison/binary/image_recognition.hpp"
#include "comparison/binary/inspection.hpp"
#include "comparison/binary/pixel_comparison.hpp"
#include "comparison/structured/comparison_entry.hpp"
#include "comparison/zip/archive.hpp"
#include "detection/document_sniff.hpp"
#include "detection/path_format.hpp"
#include "encodings/utf8.hpp"
#include "file_io/path_components.hpp"
#include "threads/scoped_thread.hpp"

namespace quorvel::comparison::binary {

namespace {

using domain::SourceFormat;

constexpr auto ALIGNMENT_REFUSED = "Image alignment must be topLeft or center";
constexpr auto CANCELED = "Comparison canceled";
constexpr auto EMPTY_DOCUMENT = "{} is named as a document or workbook but is empty, so its bytes are compared";
constexpr auto UNREAD_DOCUMENT_BECAUSE =
    "{} is named as a document or workbook but could not be read as one, so its bytes are compared: {}";
constexpr auto UNREAD_DOCUMENT = "{} is named as a document or workbook but could not be read as one, so its bytes are compared";
constexpr auto NUL_IN_TEXT = "{} is named as text but holds bytes text does not, such as NUL, so its bytes are compared";
constexpr std::string_view INCOMPLETE_ZIP = "it is not a complete ZIP archive";
constexpr auto CUT_SHORT = "the file is cut short or damaged";

// Documents and workbooks that are ZIP packages: the ZIP reader can say why one is no document.
constexpr std::array<std::string_view, 22> PACKAGE_EXTENSIONS{
    "docx", "docm", "dotx", "dotm", "pptx", "pptm", "potx", "potm", "ppsx", "ppsm", "xlsx",
    "xlsm", "xltx", "xltm", "xlam", "xlsb", "odt",  "ott",  "odp",  "otp",  "ods",  "ots"};

constexpr bytes::ByteLimits BINARY_BYTE_LIMITS{
    .max_ranges = 10'000,
    .anchor_lookups = 67'108'864,
    .gap_work = 268'435'456,
    .gap_size = 65'536,
    .gap_edits = 1'024,
    .index_blocks = 1'048'576,
    .min_block = 32,
    .in_memory_limit = 67'108'864,
};

// The last path component, invalid UTF-8 replaced, or the whole path.
std::string shown_name(const std::filesystem::path& path) {
  if (auto name = file_io::last_component(path)) return encodings::lossy_utf8(*name);
  return encodings::lossy_utf8(path.native());
}

// Why a file named as a ZIP-packaged document is none, when the ZIP reader says.
std::optional<std::string> package_reason(const std::filesystem::path& path, std::string_view extension) {
  if (std::find(PACKAGE_EXTENSIONS.begin(), PACKAGE_EXTENSIONS.end(), extension) == PACKAGE_EXTENSIONS.end())
    return std::nullopt;
  auto archive = zip::Archive::open(path);
  if (archive || archive.error().kind == zip::OpenFailure::Kind::Unreadable) return std::nullopt;
  std::string reason = archive::plain_reason(archive.error());
  if (reason.starts_with(INCOMPLETE_ZIP)) return std::string(CUT_SHORT);
  return reason;
}

void add_document_warning(const std::filesystem::path& path, std::vector<std::string>& warnings) {
  const std::string extension = path_extension(path.native());
  if (detection::detect_extension(extension, path) != SourceFormat::Document ||
      detection::sniff_document_format(path))
    return;
  const std::string name = shown_name(path);
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && status.st_size == 0) {
    warnings.push_back(fmt::format(EMPTY_DOCUMENT, name));
  } else if (auto reason = package_reason(path, extension)) {
    warnings.push_back(fmt::format(UNREAD_DOCUMENT_BECAUSE, name, *reason));
  } else {
    warnings.push_back(fmt::format(UNREAD_DOCUMENT, name));
  }
}

void add_text_warning(const std::filesystem::path& path, std::string_view inspected, std::vector<std::string>& warnings) {
  const auto kind = detection::detect_extension(path_extension(path.native()), path);
  if (!kind || *kind == SourceFormat::Plist || *kind == SourceFormat::Sqlite || *kind == SourceFormat::Document ||
      *kind == SourceFormat::Archive || *kind == SourceFormat::Binary)
    return;
  if (inspected.find('\0') != std::string_view::npos) warnings.push_back(fmt::format(NUL_IN_TEXT, shown_name(path)));
}

// Both files inspected at once, the right one on a thread of its own; the left one's error first.
std::expected<std::pair<FileInspection, FileInspection>, errors::AppError> inspect_both(
    const std::filesystem::path& left, const std::filesystem::path& right) {
  std::optional<std::expected<FileInspection, errors::AppError>> right_inspection;
  auto worker = threads::ScopedThread::start({"inspect-right"}, [&] { right_inspection.emplace(inspect(right)); });
  auto left_inspection = inspect(left);
  if (worker) {
    if (auto joined = worker->join(); !joined) right_inspection.emplace(std::unexpected(std::move(joined.error())));
  }
  if (!right_inspection) right_inspection.emplace(inspect(right));
  if (!left_inspection) return std::unexpected(std::move(left_inspection.error()));
  if (!*right_inspection) return std::unexpected(std::move(right_inspection->error()));
  return std::pair{std::move(*left_inspection), std::move(**right_inspection)};
}

std::string sha256_of(const value::Value& facts) {
  const value::Value* digest = facts.get("sha256");
  return digest != nullptr && digest->is_string() ? digest->as_string() : std::string();
}

// The content a byte comparison may take over: the whole file, as read by the inspection.
std::optional<bytes::ReadContent> whole_content(FileInspection& inspection) {
  if (inspection.identity.size > WHOLE_FILE_LIMIT || inspection.bytes.size() != inspection.identity.size)
    return std::nullopt;
  return bytes::ReadContent{std::move(inspection.bytes), inspection.identity};
}

}  // namespace

bytes::ByteLimits binary_byte_limits() noexcept { return BINARY_BYTE_LIMITS; }

std::expected<BinaryComparisonResult, errors::AppError> compare_with_options(const std::filesystem::path& left,
                                                                             const std::filesystem::path& right,
                                                                             const BinaryCompareOptions& options) {
  if (options.alignment != ALIGN_CENTER && options.alignment != ALIGN_TOP_LEFT)
    return std::unexpected(errors::AppError::native(ALIGNMENT_REFUSED));
  if (auto refused = validate_image_options(options.ignore_regions, options.offset_x, options.offset_y))
    return std::unexpected(errors::AppError::native(std::move(*refused)));

  auto inspections = inspect_both(left, right);
  if (!inspections) return std::unexpected(std::move(inspections.error()));
  auto& [left_inspection, right_inspection] = *inspections;
  std::vector<std::string> warnings = std::move(left_inspection.warnings);
  warnings.insert(warnings.end(), right_inspection.warnings.begin(), right_inspection.warnings.end());
  add_document_warning(left, warnings);
  add_document_warning(right, warnings);
  add_text_warning(left, left_inspection.bytes, warnings);
  add_text_warning(right, right_inspection.bytes, warnings);

  if (looks_like_image(left.native()) || looks_like_image(right.native())) {
    const PixelOutcome pixels =
        compare_pixels(left, right, options, left_inspection.frames, right_inspection.frames);
    if (pixels.kind == PixelOutcome::Kind::Canceled) return std::unexpected(errors::AppError::native(CANCELED));
    warnings.insert(warnings.end(), pixels.sentences.begin(), pixels.sentences.end());
  }
  if (warnings.size() >= 2) {
    std::sort(warnings.begin(), warnings.end());
    warnings.erase(std::unique(warnings.begin(), warnings.end()), warnings.end());
  }

  BinaryComparisonResult result;
  result.both_read_as_text = reads_as_text(left_inspection.bytes) && reads_as_text(right_inspection.bytes);
  std::pair<std::string, std::string> digests{sha256_of(left_inspection.facts), sha256_of(right_inspection.facts)};
  auto facts = structured::result_from_values(left_inspection.facts, right_inspection.facts, warnings);
  if (!facts) return std::unexpected(std::move(facts.error()));
  result.structured = std::move(*facts);

  bytes::ByteCompareOptions byte_options{options.byte_range_limit, std::move(digests), BINARY_BYTE_LIMITS,
                                         whole_content(left_inspection), whole_content(right_inspection)};
  auto compared = bytes::compare_files(left, right, std::move(byte_options));
  if (!compared) return std::unexpected(std::move(compared.error()));

  domain::StructuredComparisonResult& structured = result.structured;
  structured.differences.clear();
  structured.warnings.insert(structured.warnings.end(), compared->warnings.begin(), compared->warnings.end());
  domain::ComparisonSummary summary;
  summary.added = compared->summary.added;
  summary.removed = compared->summary.removed;
  summary.changed = compared->summary.changed;
  summary.warnings = structured.warnings.size();
  summary.unverified_warnings = static_cast<std::uint64_t>(
      std::count_if(structured.warnings.begin(), structured.warnings.end(), [&](const std::string& warning) {
        return std::find(compared->warnings.begin(), compared->warnings.end(), warning) != compared->warnings.end();
      }));
  summary.total =
      summary.added + summary.removed + summary.changed + std::min(summary.warnings, summary.unverified_warnings);
  structured.summary = summary;
  result.byte_comparison = std::move(*compared);

  result.alignment = options.alignment;
  result.ignore_regions = options.ignore_regions;
  result.applied_offset = {options.offset_x, options.offset_y};
  const std::uint32_t most_frames = std::max(left_inspection.frames, right_inspection.frames);
  if (most_frames >= 2) {
    result.compared_frame = std::min(options.frame, most_frames - 1);
    result.frame_counts = std::pair{left_inspection.frames, right_inspection.frames};
  }
  return result;
}

}  // namespace quorvel::comparison::binary
