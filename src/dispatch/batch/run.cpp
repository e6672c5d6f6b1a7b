/*
 * Runs a batch manifest in two phases. run_manifest first reads the text and checks each case's
 * settings, explicit mode and report path, and a problem there refuses the whole run before any
 * comparison starts. Then run_case compares the cases in manifest order; what goes wrong inside a
 * case is stored in that case's result, and the next case still runs. PreparedCase carries the
 * merged settings from the first phase to the second and points into the parsed manifest. The
 * totals are counted last, from the finished results.
 */
#include "dispatch/batch/run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/lossy_text.hpp"
#include "core/export/report_paths.hpp"
#include "detection/recognition/archive_format.hpp"
#include "detection/recognition/snapshot_name.hpp"
#include "detection/sources/read_source.hpp"
#include "dispatch/batch/manifest.hpp"
#include "dispatch/registry/mode_resolution.hpp"
#include "dispatch/registry/modes.hpp"
#include "dispatch/runner/naming.hpp"
#include "dispatch/runner/run.hpp"

namespace quorvel::comparison::batch {

namespace {

using errors::AppError;
using registry::Mode;

// A batch case reads a fifth of what the command line reads of one text side.
constexpr std::uint64_t CASE_TEXT_LIMIT = 20ULL * 1024 * 1024;
constexpr std::uint64_t DEFAULT_CONTEXT = 3;
// run_case cuts a larger 64-bit request down to this, so the context it passes on fits 32 bits.
constexpr std::uint64_t MOST_CONTEXT = std::numeric_limits<std::uint32_t>::max();

constexpr auto CASE_NAME = "Comparison {}";
constexpr auto CASE_LABEL = "Comparison {}{}";
constexpr auto LABELLED = "{}: {}";
constexpr auto UNSUPPORTED_MODE = "Unsupported comparison mode {}";
constexpr auto BREAKING_NOT_API = "Failing only on breaking changes needs an API schema comparison (mode api), not mode {}";
constexpr auto BREAKING_COMPARED_AS =
    "Failing only on breaking changes needs an API schema comparison (mode api); these sources were compared as {}";
constexpr auto SAME_REPORT = "Comparisons {} and {} write their reports to the same file {}; give each its own report path";
constexpr auto OVER_MANIFEST = "The report of comparison {} would write over the manifest {}; choose another path for the report";
constexpr auto INTO_SOURCE = "The report of comparison {} would write into {}, which comparison {} compares; choose a path outside it";
constexpr auto OVER_SOURCE =
    "The report of comparison {} would write over {}, which comparison {} compares; choose another path for the report";
constexpr auto EMPTY_PATH = "The {} path is empty; pass the file or folder to compare";
constexpr auto FOLDER_AGAINST_FILE = "The left side {} is a {} and the right side {} a {}; compare two folders or two files";
constexpr auto SOURCE_FAILED = "{} source {}: {}";
constexpr auto MODE_DOES_NOT_FIT = "mode {} cannot compare {} and {}: it needs {}";
constexpr auto FILES_NOT_FOLDERS = "two files; folders are compared with mode {}";

std::string shown(const std::filesystem::path& path) { return encodings::lossy_utf8(path.native()); }

// One case, checked and ready to run.
struct PreparedCase {
  // Points into the manifest's comparisons, so the manifest must outlive the prepared case and its
  // list must not change meanwhile.
  const BatchManifestItem* item = nullptr;
  // Counted from 1, as messages and default names show it.
  std::size_t number = 0;
  CaseSettings settings;
};

// The second case gives: Comparison 2 ("nightly") when it is named nightly, and plain Comparison 2
// when it has no name.
std::string case_label(const BatchManifestItem& item, std::size_t number) {
  return fmt::format(CASE_LABEL, number, item.name ? fmt::format(" ({})", errors::quoted_form(*item.name)) : std::string());
}

// Puts the case's label before the error's text. Errors about ignore rules and sync points keep
// their kind, so a caller can still tell them apart; other kinds become native errors that hold
// only the text.
AppError labelled(const BatchManifestItem& item, std::size_t number, const AppError& error) {
  std::string text = fmt::format(LABELLED, case_label(item, number), error.describe());
  if (error.kind() == AppError::Kind::InvalidIgnoreRule || error.kind() == AppError::Kind::InvalidSyncPoint)
    return AppError::with_text(error.kind(), std::move(text));
  return AppError::native(std::move(text));
}

// Refuses reports that would land on each other, on the manifest or on a source. Reports and
// sources are collected over the whole manifest before they are compared, because a report can
// collide with a source of an earlier or a later case.
std::expected<void, AppError> check_report_paths(const Manifest& manifest, const RunInputs& inputs) {
  struct Remembered {
    std::size_t number;
    std::filesystem::path path;
    std::string key;
  };
  std::vector<Remembered> reports;
  for (std::size_t i = 0; i < manifest.comparisons.size(); ++i) {
    const BatchManifestItem& item = manifest.comparisons[i];
    if (!item.report) continue;
    auto path = resolve_path(*item.report, inputs.folder);
    // A path that does not resolve has nothing to compare here and does not refuse the run.
    if (!path) continue;
    std::string key = report_file_key(*path);
    // Each report is held against the earlier ones only, which covers every pair once and lets the
    // message name the lower case number first.
    for (const Remembered& earlier : reports)
      if (same_components(earlier.key, key))
        return std::unexpected(AppError::native(fmt::format(SAME_REPORT, earlier.number, i + 1, shown(*path))));
    reports.push_back({i + 1, std::move(*path), std::move(key)});
  }
  struct Source {
    std::size_t number;
    std::filesystem::path path;
  };
  std::vector<Source> sources;
  for (std::size_t i = 0; i < manifest.comparisons.size(); ++i) {
    // A side that does not resolve is left out; run_case makes it that case's own error.
    for (const std::string* side : {&manifest.comparisons[i].left, &manifest.comparisons[i].right})
      if (auto path = resolve_path(*side, inputs.folder)) sources.push_back({i + 1, std::move(*path)});
  }
  for (const Remembered& report : reports) {
    if (export_::same_existing_file(report.path, inputs.manifest_path))
      return std::unexpected(AppError::native(fmt::format(OVER_MANIFEST, report.number, shown(inputs.manifest_path))));
    // This check includes the case's own sources: a report written into a folder being compared
    // would change that folder.
    for (const Source& source : sources)
      if (export_::inside_folder(report.path, source.path))
        return std::unexpected(
            AppError::native(fmt::format(INTO_SOURCE, report.number, shown(source.path), source.number)));
    // Unlike the folder check above, this one looks only at the sources of other cases. Paths are
    // compared by their components and also as existing files, since two different paths can lead
    // to one file.
    for (const Source& source : sources) {
      if (source.number == report.number) continue;
      if (same_components(report.path.native(), source.path.native()) || export_::same_existing_file(report.path, source.path))
        return std::unexpected(
            AppError::native(fmt::format(OVER_SOURCE, report.number, shown(report.path), source.number)));
    }
  }
  return {};
}

// Records the settings a case ran with for its result. The warnings flag comes in separately
// because run_case settles it from the case, the manifest and the command line.
BatchCaseOptions options_of(const CaseSettings& settings, bool warnings_as_differences) {
  BatchCaseOptions options;
  options.text = settings.text;
  if (settings.left_encoding) options.left_encoding = settings.left_encoding->name();
  if (settings.right_encoding) options.right_encoding = settings.right_encoding->name();
  options.image = settings.image;
  options.folder = settings.folder;
  options.warnings_as_differences = warnings_as_differences;
  options.data_rules = settings.data_rules;
  return options;
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined counts as none.
bool is_a_directory(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether a side may stand against a folder: a folder, a folder snapshot file or an archive.
bool folder_like(const std::filesystem::path& path, const struct stat& own) {
  if (is_a_directory(path)) return true;
  // The status comes from lstat, so a symbolic link whose name looks like a snapshot's does not
  // pass this test, while a link to a folder has already passed the one above.
  if (S_ISREG(own.st_mode) && detection::is_snapshot_name(path)) return true;
  return detection::archive_format(path).has_value();
}

// Returns the message for a folder set against something that cannot stand beside it, or nothing
// when the pair may go on to be read.
std::optional<std::string> folder_against_file(const std::filesystem::path& left, const std::filesystem::path& right) {
  struct stat left_status {};
  struct stat right_status {};
  // When either side cannot be examined, the pair is let through and read_side deals with the
  // path.
  if (::lstat(left.c_str(), &left_status) != 0 || ::lstat(right.c_str(), &right_status) != 0) return std::nullopt;
  const bool left_folder = is_a_directory(left);
  const bool right_folder = is_a_directory(right);
  const auto word = [](bool folder) { return folder ? "folder" : "file"; };
  // Two folders pass because folder_like accepts a folder, and two files pass because neither half
  // applies. A folder on the left with a plain notes.txt on the right is refused.
  if ((left_folder && !folder_like(right, right_status)) || (right_folder && !folder_like(left, left_status)))
    return fmt::format(FOLDER_AGAINST_FILE, shown(left), word(left_folder), shown(right), word(right_folder));
  return std::nullopt;
}

// Reads one side under the batch limit and turns a failure into a finished message that starts
// with the label and the path, such as: Left source a.txt: followed by the error's own words.
std::expected<domain::SourcePayload, std::string> read_side(std::string_view label, const std::filesystem::path& path,
                                                            const std::optional<encodings::TextEncoding>& encoding) {
  const sources::EncodingRequest request{encoding, std::nullopt, encoding.has_value(), false};
  auto payload = sources::read_source_with_decoding(path, CASE_TEXT_LIMIT, request);
  if (payload) return std::move(*payload);
  AppError error = std::move(payload.error());
  if (error.kind() == AppError::Kind::FileTooLarge) error = AppError::file_too_large(std::nullopt, error.limit(), false);
  return std::unexpected(fmt::format(SOURCE_FAILED, label, shown(path), error.describe()));
}

// What an explicitly requested mode needs that the sources are not, from the requested mode's
// row; a folder met by a mode for files is told which mode compares folders.
std::optional<std::string> mode_need(std::string_view requested, const Mode& resolved) {
  // With the automatic mode the sources chose, so there is no request that could go unmet.
  if (requested == registry::AUTO_MODE) return std::nullopt;
  const Mode* asked = registry::find_mode(requested);
  // Modes are compared by address, as rows of the registry's table. A mode that states its needs
  // is satisfied only when the resolver returned that same row.
  if (asked != nullptr && !asked->needs.empty())
    return asked == &resolved ? std::nullopt : std::optional<std::string>(asked->needs);
  const Mode& folders = registry::mode_of(domain::SourceFormat::Folder);
  // A mode without stated needs is refused only when the sources resolved to the folder mode; any
  // other substitute is accepted.
  if (&resolved == &folders) return fmt::format(FILES_NOT_FOLDERS, folders.name);
  return std::nullopt;
}

// Failing on breaking changes asks for a mode whose results are compatibility findings.
bool finds_breaking_changes(const Mode& mode) { return mode.result == registry::ResultKind::Findings; }

std::optional<std::pair<runner::DataSide, runner::DataSide>> data_sides(const Mode& mode, const domain::SourcePayload& left,
                                                                       const domain::SourcePayload& right) {
  const auto sides = registry::data_sides(mode, left.format, right.format);
  if (!sides) return std::nullopt;
  const auto side = [](const Mode& reader) { return runner::DataSide{*reader.data_format, reader.name}; };
  // Dereferencing the data format is sound because registry::data_sides names only modes that have
  // one.
  return std::pair{side(*sides->first), side(*sides->second)};
}

// Null when the result is of another kind or is structured without findings. Otherwise the pointer
// leads into the run, so it must not be used after the run is gone or its differences are changed.
const std::vector<domain::ApiFinding>* findings_of(const runner::ComparisonExecution& run) {
  const auto* structured = std::get_if<runner::StructuredResult>(&run.differences);
  return structured != nullptr && structured->findings ? &*structured->findings : nullptr;
}

// Takes one case from its settings to a finished result. Failures leave through the fail lambda,
// which returns the result as filled so far, so a failed case still shows its name, mode, options
// and paths.
BatchCaseResult run_case(const PreparedCase& prepared, const Manifest& manifest, const RunInputs& inputs) {
  const BatchManifestItem& item = *prepared.item;
  BatchCaseResult result;
  // A name of blanks counts as no name, so the third case is then called Comparison 3.
  const bool named = item.name && !encodings::trim(*item.name).empty();
  result.name = named ? *item.name : fmt::format(CASE_NAME, prepared.number);
  const std::string requested = item.mode.value_or(std::string(registry::AUTO_MODE));
  // Holds the mode as it was asked for; the canonical name replaces it once the comparison has
  // succeeded.
  result.mode = requested;
  result.fail_on = item.fail_on.value_or(domain::FailOn::Any);
  // The first that says something wins: the case, then the manifest, then the command line.
  const bool warnings_as_differences =
      item.warnings_as_differences.value_or(manifest.warnings_as_differences.value_or(inputs.warnings_as_differences));
  // No value gives 3, and 5000000000 gives 4294967295.
  const std::uint64_t context = std::min(item.context.value_or(DEFAULT_CONTEXT), MOST_CONTEXT);
  result.options = options_of(prepared.settings, warnings_as_differences);
  // The paths as the manifest writes them stay in the result when they cannot be resolved;
  // otherwise the loop below replaces them.
  result.left = item.left;
  result.right = item.right;

  std::optional<export_::ReportSettings> report;
  std::optional<std::string> report_problem;
  if (item.report) {
    auto settings = report_settings(*item.report, item.report_keys, inputs.folder);
    if (settings) report = std::move(*settings);
    else report_problem = std::move(settings.error());
  }
  // Index 0 is the left side and index 1 the right, here and in the problems.
  std::filesystem::path paths[2];
  std::optional<std::string> path_problems[2];
  for (const bool left : {true, false}) {
    const std::string& text = left ? item.left : item.right;
    if (encodings::trim(text).empty()) {
      path_problems[left ? 0 : 1] = fmt::format(EMPTY_PATH, left ? "left" : "right");
      continue;
    }
    auto path = resolve_path(text, inputs.folder);
    if (!path) {
      path_problems[left ? 0 : 1] = std::move(path.error());
      continue;
    }
    paths[left ? 0 : 1] = std::move(*path);
    (left ? result.left : result.right) = shown(paths[left ? 0 : 1]);
  }
  // Moves the result out, so it may be called only once, directly in a return statement.
  const auto fail = [&](std::string error) {
    result.error = std::move(error);
    return std::move(result);
  };
  // Problems were collected above so that both paths are filled in where possible before the case
  // fails. Only the first is told: left path, then right path, then report.
  for (auto* problem : {&path_problems[0], &path_problems[1], &report_problem})
    if (*problem) return fail(std::move(**problem));
  // Must come before mode resolution, which would settle on the text mode for a folder beside a
  // plain file instead of telling the user what is wrong.
  if (auto mixed = folder_against_file(paths[0], paths[1])) return fail(std::move(*mixed));

  auto left = read_side("Left", paths[0], prepared.settings.left_encoding);
  if (!left) return fail(std::move(left.error()));
  auto right = read_side("Right", paths[1], prepared.settings.right_encoding);
  if (!right) return fail(std::move(right.error()));

  const Mode* asked = requested == registry::AUTO_MODE ? nullptr : registry::find_mode(requested);
  // An alias is passed on as its canonical name. An unknown name is passed unchanged and generally
  // comes back as null, which becomes the error below.
  const Mode* mode = registry::resolve_source_mode(asked != nullptr ? asked->name : std::string_view(requested), *left, *right);
  if (mode == nullptr) return fail(fmt::format(UNSUPPORTED_MODE, requested));
  if (const auto need = mode_need(requested, *mode))
    return fail(fmt::format(MODE_DOES_NOT_FIT, requested, shown(paths[0]), shown(paths[1]), *need));
  // run_manifest has already refused explicit modes that make no findings. This catches the modes
  // known only now: those chosen automatically, or chosen by the sources in place of the requested
  // one.
  if (result.fail_on == domain::FailOn::Breaking && !finds_breaking_changes(*mode))
    return fail(fmt::format(BREAKING_COMPARED_AS, mode->name));

  runner::RunSettings settings;
  settings.text_options = prepared.settings.text;
  settings.language_override = prepared.settings.text.language;
  settings.structured_options = prepared.settings.data_rules;
  const runner::RunRequest request{mode->name,        mode->engine,      mode->reads_text, paths[0],
                                   paths[1],          *left,             *right,           warnings_as_differences,
                                   settings,          prepared.settings.folder,            prepared.settings.image,
                                   data_sides(*mode, *left, *right)};
  auto run = runner::execute_with_image(request);
  if (!run) return fail(runner::describe_naming_source(run.error(), paths[0], paths[1]));

  result.mode = std::string(mode->name);
  const auto* findings = findings_of(*run);
  if (findings != nullptr) {
    result.breaking = static_cast<std::uint64_t>(
        std::ranges::count(*findings, domain::Compatibility::Breaking, &domain::ApiFinding::compatibility));
  }
  // When only breaking changes count, every finding not classed as non-breaking fails the check,
  // which is wider than the count above: a finding of neither class fails the case while breaking
  // stays 0. In all other cases any counted difference fails it.
  if (result.fail_on == domain::FailOn::Breaking && findings != nullptr)
    result.fails_check = std::ranges::any_of(
        *findings, [](const domain::ApiFinding& f) { return f.compatibility != domain::Compatibility::NonBreaking; });
  else
    result.fails_check = run->summary.total != 0;

  // The report is written before the summary, findings and warnings reach the result, so a failed
  // write leaves a result without them.
  if (report) {
    export_::ReportedComparison reported;
    reported.mode = std::string(mode->name);
    reported.left_name = export_::file_name(paths[0]);
    reported.right_name = export_::file_name(paths[1]);
    reported.left_path = paths[0].native();
    reported.right_path = paths[1].native();
    reported.summary = run->summary;
    reported.differences = runner::differences_value(run->differences);
    reported.warnings = run->warnings;
    reported.notes = run->notes;
    reported.text_options = prepared.settings.text;
    reported.structured_options = prepared.settings.data_rules;
    // Extracted comparisons ran on texts drawn from the sources, so the report shows those texts;
    // other comparisons show the text as read. Both are moved, as nothing below needs them again.
    if (auto* extracted = std::get_if<runner::ExtractedResult>(&run->differences)) {
      reported.left_content = std::move(extracted->report_texts.first);
      reported.right_content = std::move(extracted->report_texts.second);
    } else {
      reported.left_content = std::move(left->text);
      reported.right_content = std::move(right->text);
    }
    // The language set for the case comes first, then the left side's, then the right side's.
    reported.language = prepared.settings.text.language ? prepared.settings.text.language
                        : left->language                ? left->language
                                                        : right->language;
    reported.context = context;
    reported.respect_gitignore = prepared.settings.folder.respect_gitignore;
    // The report points at the alignment inside the run, which lives until run_case returns, so
    // the writer must not keep the pointer.
    if (const auto* lines = std::get_if<runner::LineResult>(&run->differences); lines && lines->alignment)
      reported.alignment = &*lines->alignment;
    if (auto written = inputs.write_report(std::move(reported), *report); !written) {
      // A report that could not be written makes the case an error rather than a difference, so
      // the verdict and the breaking count set above are taken back.
      result.fails_check = false;
      result.breaking.reset();
      return fail(written.error().describe());
    }
    result.report = shown(report->path);
  }
  // Set only after the last possible failure, so a result never holds both a summary and an error;
  // run_manifest's totals build on this.
  result.summary = run->summary;
  if (findings != nullptr) result.findings = *findings;
  result.warnings = std::move(run->warnings);
  result.notes = std::move(run->notes);
  return result;
}

}  // namespace

std::expected<BatchReport, AppError> run_manifest(std::string_view text, const RunInputs& inputs) {
  auto manifest = read_manifest(text);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  const OptionValues no_keys;
  // The manifest's shared options are checked alone first, so a mistake in them is reported
  // without blaming a case, and is found even when there are no cases.
  if (auto top = case_settings(manifest->options, no_keys); !top) return std::unexpected(std::move(top.error()));
  std::vector<PreparedCase> prepared;
  prepared.reserve(manifest->comparisons.size());
  for (std::size_t i = 0; i < manifest->comparisons.size(); ++i) {
    const BatchManifestItem& item = manifest->comparisons[i];
    // Merges the shared options with the case's own keys; the merged settings are kept for the
    // run.
    auto settings = case_settings(manifest->options, item.options);
    if (!settings) return std::unexpected(labelled(item, i + 1, settings.error()));
    if (item.mode && *item.mode != registry::AUTO_MODE) {
      const Mode* asked = registry::find_mode(*item.mode);
      if (asked == nullptr)
        return std::unexpected(labelled(item, i + 1, AppError::native(fmt::format(UNSUPPORTED_MODE, *item.mode))));
      // A case that does not set fail_on is not equal to Breaking and passes. With the automatic
      // mode this question waits for run_case.
      if (item.fail_on == domain::FailOn::Breaking && !finds_breaking_changes(*asked))
        return std::unexpected(labelled(item, i + 1, AppError::native(fmt::format(BREAKING_NOT_API, *item.mode))));
    }
    // Only the check matters here, as run_case builds the report settings again. A path that does
    // not resolve is left to the case instead of refusing the run.
    if (item.report && resolve_path(*item.report, inputs.folder)) {
      if (auto report = report_settings(*item.report, item.report_keys, inputs.folder); !report)
        return std::unexpected(labelled(item, i + 1, AppError::native(std::move(report.error()))));
    }
    prepared.push_back({&item, i + 1, std::move(*settings)});
  }
  // Runs after every case has passed its own checks and before the first one is compared, so no
  // report is written when two paths collide.
  if (auto checked = check_report_paths(*manifest, inputs); !checked) return std::unexpected(std::move(checked.error()));

  BatchReport report;
  report.cases.reserve(prepared.size());
  for (const PreparedCase& one : prepared) report.cases.push_back(run_case(one, *manifest, inputs));
  report.total = report.cases.size();
  // A case with an error is failed, one without differences is passed, and one whose differences
  // do not fail its check is allowed.
  for (const BatchCaseResult& result : report.cases) {
    if (result.error) ++report.failed;
    else if (result.summary && result.summary->total == 0) ++report.passed;
    else if (result.summary && !result.fails_check) ++report.allowed;
  }
  // Allowed cases are part of the changed ones: of 5 cases with 1 failed, 2 passed and 1 allowed,
  // changed is 2.
  report.changed = report.total - report.passed - report.failed;
  return report;
}

}  // namespace quorvel::comparison::batch
