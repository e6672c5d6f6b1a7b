/*
 * Renders a finished batch report in two forms: a pretty-printed JSON document and a short text
 * for the terminal. The JSON is built from the inside out, with options_value and texts_value
 * filling parts of case_value, and batch_result_json collecting the cases under the totals. The
 * text form lists only the cases that need attention, plus notes. Neither form counts anything
 * itself; the totals are taken from the report as they stand.
 */
#include <fmt/format.h>

#include "base/value/json_writer.hpp"
#include "face/cli/batch/batch_outcome.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "formats/domain/image_records.hpp"

namespace quorvel::cli {

namespace {

using comparison::batch::BatchCaseOptions;
using comparison::batch::BatchCaseResult;
using value::Value;

// The third placeholder takes ALLOWED_PART or an empty string. With 3 passed, 2 changed, 1
// allowed, 1 failed and 6 in total it reads "batch: 3 clean, 2 changed (1 with only non-breaking
// API changes), 1 failed (6 total)".
constexpr auto SUMMARY_LINE = "batch: {} clean, {} changed{}, {} failed ({} total)\n";
constexpr auto ALLOWED_PART = " ({} with only non-breaking API changes)";

Value texts_value(const std::vector<std::string>& texts) {
  value::Array items;
  items.reserve(texts.size());
  for (const std::string& text : texts) items.emplace_back(text);
  return Value(std::move(items));
}

// Settings that always have a value are written even when they are false or an empty list; only
// the optional ones, such as the encodings and the size and date limits, are left out when unset.
// A reader of the JSON can therefore tell "no limit" from a limit of 0.
Value options_value(const BatchCaseOptions& options) {
  value::Object object;
  object.get_or_add_null("text") = domain::to_value(options.text);
  if (options.left_encoding) object.get_or_add_null("leftEncoding") = Value(*options.left_encoding);
  if (options.right_encoding) object.get_or_add_null("rightEncoding") = Value(*options.right_encoding);
  value::Object image;
  value::Array regions;
  for (const auto& region : options.image.ignore_regions) regions.push_back(domain::to_value(region));
  image.get_or_add_null("ignoreRegions") = Value(std::move(regions));
  image.get_or_add_null("offsetX") = Value(options.image.offset_x);
  image.get_or_add_null("offsetY") = Value(options.image.offset_y);
  image.get_or_add_null("frame") = Value(options.image.frame);
  image.get_or_add_null("countMetadata") = Value(options.image.count_metadata);
  object.get_or_add_null("image") = Value(std::move(image));
  // The cast fixes the number type handed to Value, whatever type the threshold is stored in.
  object.get_or_add_null("imageThreshold") = Value(static_cast<std::uint32_t>(options.image.threshold));
  value::Object folder;
  folder.get_or_add_null("compareArchiveContents") = Value(options.folder.compare_archive_contents);
  folder.get_or_add_null("respectGitignore") = Value(options.folder.respect_gitignore);
  folder.get_or_add_null("applyPatternsInsideArchives") = Value(options.folder.apply_patterns_inside_archives);
  folder.get_or_add_null("comparePermissions") = Value(options.folder.compare_permissions);
  if (options.folder.min_size) folder.get_or_add_null("minSize") = Value(*options.folder.min_size);
  if (options.folder.max_size) folder.get_or_add_null("maxSize") = Value(*options.folder.max_size);
  if (options.folder.modified_after) folder.get_or_add_null("modifiedAfter") = Value(*options.folder.modified_after);
  if (options.folder.modified_before) folder.get_or_add_null("modifiedBefore") = Value(*options.folder.modified_before);
  object.get_or_add_null("folder") = Value(std::move(folder));
  object.get_or_add_null("warningsAsDifferences") = Value(options.warnings_as_differences);
  value::Object rules;
  rules.get_or_add_null("ignorePaths") = texts_value(options.data_rules.ignore_paths);
  rules.get_or_add_null("unorderedArrayPaths") = texts_value(options.data_rules.unordered_array_paths);
  value::Object keys;
  // The path itself becomes the member name, so a path given twice would keep only the last key.
  for (const auto& [path, member] : options.data_rules.array_key_paths) keys.get_or_add_null(path) = Value(member);
  rules.get_or_add_null("arrayKeyPaths") = Value(std::move(keys));
  rules.get_or_add_null("ignoreCasePaths") = texts_value(options.data_rules.ignore_case_paths);
  object.get_or_add_null("dataRules") = Value(std::move(rules));
  return Value(std::move(object));
}

// Two conventions meet here. "summary" and "error" are present in every case, holding an empty
// Value when there is nothing to say, while "breaking", "findings", "warnings", "notes", "report"
// and "options" are left out altogether. Moving a member from one group to the other changes what
// readers of the document must expect.
Value case_value(const BatchCaseResult& result) {
  value::Object object;
  object.get_or_add_null("name") = Value(result.name);
  object.get_or_add_null("left") = Value(result.left);
  object.get_or_add_null("right") = Value(result.right);
  object.get_or_add_null("mode") = Value(result.mode);
  object.get_or_add_null("summary") = result.summary ? domain::to_value(*result.summary) : Value();
  object.get_or_add_null("error") = result.error ? Value(*result.error) : Value();
  // Every setting other than Breaking is written as "any", so a new enumerator would need its own
  // word here.
  object.get_or_add_null("failOn") = Value(result.fail_on == domain::FailOn::Breaking ? "breaking" : "any");
  object.get_or_add_null("failsCheck") = Value(result.fails_check);
  if (result.breaking) object.get_or_add_null("breaking") = Value(*result.breaking);
  if (!result.findings.empty()) {
    value::Array findings;
    for (const auto& finding : result.findings) findings.push_back(domain::to_value(finding));
    object.get_or_add_null("findings") = Value(std::move(findings));
  }
  if (!result.warnings.empty()) object.get_or_add_null("warnings") = texts_value(result.warnings);
  if (!result.notes.empty()) object.get_or_add_null("notes") = texts_value(result.notes);
  if (result.report) object.get_or_add_null("report") = Value(*result.report);
  if (result.options) object.get_or_add_null("options") = options_value(*result.options);
  return Value(std::move(object));
}

}  // namespace

std::string batch_result_json(const comparison::batch::BatchReport& report) {
  value::Object document;
  document.get_or_add_null("total") = Value(report.total);
  document.get_or_add_null("passed") = Value(report.passed);
  document.get_or_add_null("changed") = Value(report.changed);
  document.get_or_add_null("failed") = Value(report.failed);
  document.get_or_add_null("allowed") = Value(report.allowed);
  value::Array cases;
  cases.reserve(report.cases.size());
  // Cases keep the order of the report.
  for (const BatchCaseResult& result : report.cases) cases.push_back(case_value(result));
  document.get_or_add_null("cases") = Value(std::move(cases));
  std::string out;
  value::append_pretty_json(out, Value(std::move(document)));
  return out;
}

std::string batch_summary(const comparison::batch::BatchReport& report) {
  // The allowed cases are shown as a remark on the changed count, and the remark disappears when
  // there are none.
  std::string out = fmt::format(SUMMARY_LINE, report.passed, report.changed,
                                report.allowed != 0 ? fmt::format(ALLOWED_PART, report.allowed) : std::string(),
                                report.failed, report.total);
  for (const BatchCaseResult& result : report.cases) {
    // Names, errors and notes pass through sanitize_terminal because this text is meant for a
    // terminal; the JSON form gets them unaltered.
    const std::string name = terminal::sanitize_terminal(result.name);
    // An error takes precedence, so a case that also fails the check is listed once, as failed. A
    // case with neither, including one whose changes do not fail its check, gets no line of its
    // own.
    if (result.error) out += fmt::format("  failed: {}: {}\n", name, terminal::sanitize_terminal(*result.error));
    else if (result.fails_check) out += fmt::format("  changed: {}\n", name);
    // Outside the choice above on purpose of its effect: notes are printed for clean cases too,
    // after the status line if there is one.
    for (const std::string& note : result.notes) out += fmt::format("  note: {}: {}\n", name, terminal::sanitize_terminal(note));
  }
  return out;
}

}  // namespace quorvel::cli
