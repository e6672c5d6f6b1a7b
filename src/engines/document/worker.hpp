#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/document/extraction.hpp"
#include "engines/document/pdf_pages.hpp"
#include "formats/domain/formatting_difference.hpp"
#include "formats/domain/spreadsheet_rows.hpp"
#include "formats/domain/text_comparison_result.hpp"
#include "formats/domain/text_options.hpp"
#include "base/errors/app_error.hpp"

// A document comparison on a worker thread of its own: at most two at once in the process, both
// sides extracted at the same time, and a crash anywhere inside it one sentence for the user.
namespace quorvel::comparison::document {

// What one document comparison found; filled on the worker.
struct DocumentComparisonResult {
  domain::TextComparisonResult comparison;
  std::optional<std::size_t> page_limit_reached;
  // The texts that were compared, after all tidying.
  std::string left_text;
  std::string right_text;
  // 1-based line numbers at which a PDF side's pages start.
  std::vector<std::size_t> left_page_lines;
  std::vector<std::size_t> right_page_lines;
  std::string left_kind;
  std::string right_kind;
  std::vector<std::string> notes;
  // A CSV or TSV file against a workbook: the workbook's sheets and the one compared.
  std::vector<std::string> sheet_names;
  std::optional<std::string> compared_sheet;
  // The sheet differences of a cell comparison.
  std::vector<domain::SpreadsheetSheetRows> sheet_rows;
  // Each with the id of its line difference in `comparison`.
  std::vector<domain::FormattingDifference> formatting_differences;
  std::optional<PdfPreview> left_pdf_preview;
  std::optional<PdfPreview> right_pdf_preview;
  bool left_password_protected = false;
  bool right_password_protected = false;
  // That side's text is missing or partial and the files differ.
  bool left_text_incomplete = false;
  bool right_text_incomplete = false;
  // Of an incomplete side: its text was cut short by a safety limit of its reader.
  bool left_text_limited = false;
  bool right_text_limited = false;
  bool formatting_compared = false;
};

// The process-wide count of document comparisons holding a slot, and how many may.
struct DocumentWorkers {
  std::mutex mutex;
  std::size_t running = 0;
  std::size_t limit = 2;
};
// Created on first use and never destroyed, so that a worker ending after exit began finds it.
DocumentWorkers& document_workers();

// One slot of the document workers, given back when dropped.
class WorkerSlot {
 public:
  // Waits, 50 ms at a time, until a slot is free.
  static WorkerSlot take();
  WorkerSlot(WorkerSlot&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  WorkerSlot& operator=(WorkerSlot&&) = delete;
  WorkerSlot(const WorkerSlot&) = delete;
  ~WorkerSlot();

 private:
  WorkerSlot() = default;
  bool held_ = false;
};

using DocumentOutcome = std::expected<DocumentComparisonResult, errors::AppError>;
// The work of one comparison: given the cancel check, its outcome.
using DocumentWork = std::function<DocumentOutcome(const CancelCheck& cancelled)>;

// Takes a slot, runs the work on a detached "document-comparison" thread and waits for its one
// answer in 50 ms slices. A crash of the work, or a worker that ends without answering, is "The
// document could not be read; it may be damaged".
DocumentOutcome run_cancellable(DocumentWork work);

struct DocumentPasswords {
  std::optional<std::string> left;
  std::optional<std::string> right;
};

// Compares two documents on the worker. The command line passes no sheet, page limit or password.
DocumentOutcome compare_cancellable_with_passwords(const std::filesystem::path& left, const std::filesystem::path& right,
                                                   const domain::TextCompareOptions& options,
                                                   std::optional<std::string> sheet = std::nullopt,
                                                   std::optional<std::size_t> page_limit = std::nullopt,
                                                   DocumentPasswords passwords = {});

// The comparison itself, on the worker thread.
DocumentOutcome compare_in_worker(const std::filesystem::path& left, const std::filesystem::path& right,
                                  const domain::TextCompareOptions& options, const std::optional<std::string>& sheet,
                                  std::optional<std::size_t> page_limit, const DocumentPasswords& passwords,
                                  const CancelCheck& cancelled);

using ExtractionOutcome = std::expected<ExtractedDocument, errors::AppError>;

// Both sides at once: the right one on a scoped "document-extraction" thread, the left one here.
// A crash of the right reader is its outcome "The document could not be read; it may be damaged".
std::expected<std::pair<ExtractionOutcome, ExtractionOutcome>, errors::AppError> extract_pair_cancellable(
    const std::filesystem::path& left, const std::filesystem::path& right, std::optional<std::size_t> page_limit,
    const DocumentPasswords& passwords, const CancelCheck& cancelled);

// "The document could not be read; it may be damaged".
errors::AppError damaged_document_error();

}  // namespace quorvel::comparison::document
