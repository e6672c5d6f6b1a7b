#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "engines/structured/exact_numbers.hpp"
#include "engines/structured/walk.hpp"
#include "formats/warnings/source_warning.hpp"
#include "formats/domain/structured_comparison_result.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/spelling_table.hpp"

namespace quorvel::comparison::structured {

// Runs a format's whole comparison on the structured worker thread; whatever is thrown on the way
// ends it with "The comparison stopped unexpectedly: {}".
std::expected<domain::StructuredComparisonResult, errors::AppError> compare_on_worker(
    const std::function<std::expected<domain::StructuredComparisonResult, errors::AppError>()>& job);

// The warning that stands for the records past the cap.
inline constexpr std::string_view cap_warning_template =
    "The documents differ in more than {} places; the first {} are listed, and the rest were not compared";

// The records of two trees: walked on a worker thread, capped at 50,000 with a warning after
// them, numbered from 0. Fails only when the worker thread cannot be started.
std::expected<Differences, errors::AppError> compare_values_exactly(const value::Node& left, const value::Node& right,
                                                                   const domain::StructuredCompareOptions& options,
                                                                   const ExactNumbers& table);

// The whole result of two documents: records, both documents, warnings, reading notes as warning
// records, notes on rules that matched nothing, counts. The spelling lists are the readers' own,
// beside the spellings the documents' numbers keep.
std::expected<domain::StructuredComparisonResult, errors::AppError> result_from_documents(
    value::Document left, value::Document right, const std::vector<warnings::ClassifiedWarning>& reading_notes,
    const domain::StructuredCompareOptions& options, value::SpellingTable left_spellings,
    value::SpellingTable right_spellings);

// The same for two heap trees with no rules, no tolerance and no spellings; every note is a plain
// reading note.
std::expected<domain::StructuredComparisonResult, errors::AppError> result_from_values(
    const value::Value& left, const value::Value& right, const std::vector<std::string>& notes);

// Both sides' indented texts, written at the same time, with what each needs from its reader.
// Only a renderer that shows them asks for them: the comparison itself never writes them.
struct SideTexts {
  std::string left;
  std::string right;
  domain::PageReading left_reading;
  domain::PageReading right_reading;
};
std::expected<SideTexts, errors::AppError> side_texts(const domain::StructuredComparisonResult& result);

// A value as indented JSON (two spaces per level, recorded spellings kept, no final line break).
void write_pretty(const value::Node& v, const ExactNumbers& table, std::size_t level, std::string& out,
                  domain::PageReading& reading);
// A text in JSON string form.
void write_key(std::string& out, std::string_view text);

// The counts of a list of records: warnings of severity material count as differences.
domain::ComparisonSummary summary_of(const Differences& differences);

// Appends the reading notes as warning records at "$" (numbered on) and their messages to `warnings`.
void append_reading_notes(const std::vector<warnings::ClassifiedWarning>& notes, Differences& differences,
                          std::vector<std::string>& warnings);

}  // namespace quorvel::comparison::structured
