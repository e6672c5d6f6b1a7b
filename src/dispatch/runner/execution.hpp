#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formats/data/data_format.hpp"
#include "dispatch/request/folder_settings.hpp"
#include "dispatch/request/image_settings.hpp"
#include "dispatch/runner/engine.hpp"
#include "engines/text/kept_alignment.hpp"
#include "formats/domain/api_finding.hpp"
#include "formats/domain/byte_records.hpp"
#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/folder_entry.hpp"
#include "formats/domain/formatting_difference.hpp"
#include "formats/domain/line_difference.hpp"
#include "formats/domain/source_payload.hpp"
#include "formats/domain/structured_comparison_result.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "formats/domain/structured_difference.hpp"
#include "formats/domain/table_records.hpp"
#include "formats/domain/text_options.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::runner {

// The records of a comparison, one kind per kind of result. The JSON result document writes
// each record in its own form; the terminal reports read them as they are.

// Text: one record per changed line, and how the comparison lined the lines up when outputs
// that line them up again can read it.
struct LineResult {
  std::vector<domain::LineDifference> differences;
  std::optional<text::KeptAlignment> alignment;
};

// Both documents of a structured comparison, with the spellings their readers listed apart.
struct ReadDocuments {
  value::Document left;
  value::Document right;
  value::SpellingTable left_spellings;
  value::SpellingTable right_spellings;
};

// Data, XML, env, HTTP, SQLite and API schemas: one record per changed place. API comparisons
// also classify each change (the findings); the others carry none.
struct StructuredResult {
  std::vector<domain::StructuredDifference> differences;
  std::optional<std::vector<domain::ApiFinding>> findings;
  // Both documents as the comparison read them; kept only when the run asked for them.
  std::shared_ptr<const ReadDocuments> documents = nullptr;
};

// CSV: one record per changed row or column, and the columns only one table has.
struct TableResult {
  std::vector<domain::CsvRowDifference> differences;
  // Columns only the right table has, and only the left one.
  std::vector<std::string> added_columns;
  std::vector<std::string> removed_columns;
};

// Folders and archives: one record per listed entry.
struct EntryResult {
  std::vector<domain::FolderEntryDifference> differences;
};

// Notebooks and documents: lines of the texts drawn from them.
struct ExtractedResult {
  std::vector<domain::LineDifference> differences;
  // When formatting was compared: whether each difference is a formatting change (else a text
  // change), one per difference; empty when formatting was not compared.
  std::vector<bool> formatting_changes;
  // The texts that were compared (left, right).
  std::pair<std::string, std::string> report_texts;
  // Whether the texts are spreadsheets' sheets.
  bool sheets = false;
  // The passages of the formatting changes, each with the id of its difference.
  std::vector<domain::FormattingDifference> formatting_differences;
  // Whether formatting was compared, so that each difference is marked as a text or a
  // formatting change.
  bool formatting_compared = false;
};

// Bytes and images. Two files compared by their bytes give the byte comparison and its ranges;
// two images compared by their pixels give the pixel record and the comparison's own
// differences; files compared neither way give only their own differences.
struct ByteResult {
  std::optional<domain::ByteComparisonRecord> bytes;
  std::vector<domain::ByteRange> ranges;
  // The visual pixel comparison record, in the form the result document writes it.
  std::optional<value::Value> pixels;
  std::vector<domain::StructuredDifference> differences;
};

using Differences = std::variant<LineResult, StructuredResult, TableResult, EntryResult, ExtractedResult, ByteResult>;

// What one run of the runner gives back: the summary, the typed records, warnings and notes.
struct ComparisonExecution {
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  Differences differences;
  domain::ComparisonSummary summary;
};

// A structured comparison's records, warnings, notes and counts as a run's result; with
// `keep_documents`, its two documents too.
ComparisonExecution structured_execution(domain::StructuredComparisonResult&& result, bool keep_documents = false);

// The differences as the JSON array the result document carries, each record in its form.
value::Value differences_value(const Differences& differences);
// Appends the indented JSON of differences_value(differences), writing structured records where
// they lie; `depth` as for value::append_pretty_json.
void append_differences_json(std::string& out, const Differences& differences, std::size_t depth);

// The number of listed differences (records, rows, entries or elements).
std::size_t listed_count(const Differences& differences);

// The settings of a run that the engines read.
struct RunSettings {
  domain::TextCompareOptions text_options;
  // Used instead of the languages detected for the sources.
  std::optional<std::string> language_override;
  // Absent: no path rules.
  std::optional<domain::StructuredCompareOptions> structured_options;
  // A data comparison keeps its documents, for a patch made from them afterwards.
  bool keep_documents = false;
};

// The data format one side of a data comparison is read in, and the name of the mode that reads
// it, for the message when this build cannot.
struct DataSide {
  data::DataFormat format;
  std::string_view mode;
};

// One run, everything borrowed. The paths are those to read (a pipe's private copy, not the
// pipe); engines that read files themselves use them. The caller takes the mode's name, engine
// and text need from the registry's row.
struct RunRequest {
  std::string_view mode;
  // None: no engine of this build runs the mode.
  EngineEntry engine;
  // Whether the engine reads the text of both sides.
  bool needs_text;
  const std::filesystem::path& left_path;
  const std::filesystem::path& right_path;
  const domain::SourcePayload& left;
  const domain::SourcePayload& right;
  bool warnings_as_differences = false;
  const RunSettings& settings;
  const request::FolderSettings& folder;
  const request::ImageSettings& image;
  // The data modes: the format each side is read in (left, right).
  std::optional<std::pair<DataSide, DataSide>> data_sides = std::nullopt;
};

}  // namespace quorvel::comparison::runner
