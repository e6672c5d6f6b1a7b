#include "face/cli/comparison_command.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "face/cli/catalog_language.hpp"
#include "face/cli/comparison_notes.hpp"
#include "face/cli/patch_output.hpp"
#include "face/cli/side_messages.hpp"
#include "dispatch/registry/mode_resolution.hpp"
#include "dispatch/registry/modes.hpp"
#include "dispatch/runner/naming.hpp"
#include "dispatch/runner/run.hpp"
#include "detection/recognition/path_format.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/path_components.hpp"
#include "detection/sources/read_source.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::cli {

namespace {

using comparison::registry::Mode;
using comparison::registry::mode_of;
using domain::SourceFormat;
using domain::SourcePayload;
using errors::AppError;

constexpr auto EMPTY_PATH = "The {} path is empty; pass the file or folder to compare";
constexpr auto PATH_AND_REASON = "{}: {}";
constexpr auto NO_TEXT_ENCODING =
    "{}: no encoding was found that reads it as text; name one with --encoding, such as --encoding Shift_JIS, or "
    "compare its bytes with --mode binary";
constexpr auto FOLDER_AGAINST_FILE = "Cannot compare a folder with a file: {} is a folder and {} is a file";
constexpr auto MODE_DOES_NOT_FIT = "--mode {} cannot compare {} and {}: it needs {}";
constexpr auto NOT_A_TEXT_FILE = "--mode {} compares text, and {} is not a text file; use --mode binary or auto";
constexpr auto BREAKING_NEEDS_API =
    "Failing only on breaking changes needs an API schema comparison (mode api); these sources were compared as {}";
constexpr auto TEXT_MODE_HINT = "{}; --mode text compares them as text";

using Failure = std::unexpected<CompareError>;

Failure refuse_comparison(std::string message) { return Failure(CompareError{std::move(message)}); }

std::string path_as_shown(const std::filesystem::path& path) { return encodings::lossy_utf8(path.native()); }

// "{path}: {description}". The messages about a pipe that sent nothing or too much already
// begin with its path, which is then written once.
std::string naming_path_once(const std::filesystem::path& given, const AppError& error) {
  const std::string shown = path_as_shown(given);
  const std::string description = error.describe();
  if (error.kind() == AppError::Kind::NativeTaskFailed &&
      (description.starts_with(shown + ": ") || description.starts_with(shown + " ")))
    return description;
  return fmt::format(PATH_AND_REASON, shown, description);
}

// A side as read, or the message that refuses it.
using SideRead = std::expected<SourcePayload, std::string>;

// One side to read: the path as given, the path to read, and the encoding the user named.
struct SideToRead {
  SidePaths paths;
  std::optional<encodings::TextEncoding> encoding;
  // Whether a large JSON file may be read as its mapping: the mode, chosen or not, reads JSON.
  bool map_json = false;
};

// A side described by its metadata alone, for a binary comparison of a file too large to read
// as text or holding none; the byte comparison reads the file itself.
SideRead metadata_side(const SidePaths& paths) {
  struct stat status {};
  if (::stat(paths.read.c_str(), &status) != 0)
    return std::unexpected(
        fmt::format(PATH_AND_REASON, path_as_shown(paths.given), unreadable_reason(paths.read, errors::IoError::from_errno(errno))));
  if (auto refused = sources::refuse_device(paths.read, status.st_mode); !refused)
    return std::unexpected(fmt::format(PATH_AND_REASON, path_as_shown(paths.given), refused.error().describe()));
  SourcePayload payload;
  const auto name = file_io::last_component(paths.read);
  payload.name = name ? encodings::lossy_utf8(*name) : path_as_shown(paths.read);
  payload.path = path_as_shown(paths.read);
  payload.format = SourceFormat::Binary;
  payload.size = static_cast<std::uint64_t>(status.st_size);
  return payload;
}

SideRead read_one_side(const SideToRead& side, bool binary_mode) {
  // A comparison shows no fingerprint of its sides.
  // Nor does it write the files while it compares them, so a large one may be read as its mapping.
  const sources::EncodingRequest request{side.encoding, std::nullopt, side.encoding.has_value(), false, side.map_json};
  auto payload = sources::read_source_with_decoding(side.paths.read, SIDE_READ_LIMIT, request);
  if (payload) return std::move(*payload);
  AppError error = std::move(payload.error());
  // Said of no file in particular and without the settings wording of automatic text loading.
  if (error.kind() == AppError::Kind::FileTooLarge) error = AppError::file_too_large(std::nullopt, error.limit(), false);
  if (binary_mode &&
      (error.kind() == AppError::Kind::FileTooLarge || error.kind() == AppError::Kind::UnsupportedEncoding))
    return metadata_side(side.paths);
  const std::string given = path_as_shown(side.paths.given);
  if ((error.kind() == AppError::Kind::Io || error.kind() == AppError::Kind::SourceIo) && error.io_error())
    return std::unexpected(fmt::format(PATH_AND_REASON, given, unreadable_reason(side.paths.read, *error.io_error())));
  if (error.kind() == AppError::Kind::UnsupportedEncoding) return std::unexpected(fmt::format(NO_TEXT_ENCODING, given));
  return std::unexpected(fmt::format(PATH_AND_REASON, given, error.describe()));
}

// The right side on a scoped thread while the left is read here; both on this thread when no
// thread can be started.
std::pair<SideRead, SideRead> read_both_sides(const SideToRead& left, const SideToRead& right, bool binary_mode) {
  std::optional<SideRead> right_read;
  auto reader =
      threads::ScopedThread::start({"read-right"}, [&] { right_read.emplace(read_one_side(right, binary_mode)); });
  SideRead left_read = read_one_side(left, binary_mode);
  if (reader) {
    if (auto joined = reader->join(); !joined) right_read.emplace(std::unexpected(joined.error().describe()));
  }
  // No thread to be had: the right side is read after the left.
  if (!right_read) right_read.emplace(read_one_side(right, binary_mode));
  return {std::move(left_read), std::move(*right_read)};
}

std::string_view what_the_mode_needs(const Mode& requested, const SourcePayload& left) {
  if (!requested.needs.empty()) return requested.needs;
  if (left.format == SourceFormat::Folder) return "two files; folders are compared with --mode folder";
  return "text on both sides; a CSV or TSV file and a workbook are compared by cell values with --mode csv, document, "
         "or auto";
}

// A side without text passes a text-reading mode only when the mode reading it reads it from its
// bytes (a binary property list read as one).
bool passes_without_text(bool left_side, const Mode& mode, const SourcePayload& left, const SourcePayload& right) {
  const auto sides = comparison::registry::data_sides(mode, left.format, right.format);
  if (!sides) return false;
  const SourcePayload& side = left_side ? left : right;
  const Mode& read_as = left_side ? *sides->first : *sides->second;
  return comparison::registry::bytes_reader(read_as, side) != nullptr;
}

struct Sides {
  const arguments::CompareOptions& options;
  const SidePaths& left_paths;
  const SidePaths& right_paths;
  const SourcePayload& left;
  const SourcePayload& right;
};

// The kind of the path git names the sides by, when it does.
std::optional<SourceFormat> git_path_kind(const arguments::CompareOptions& options) {
  if (!options.git_path) return std::nullopt;
  return detection::detect_path_format(*options.git_path);
}

// The mode the sides are compared in, or the refusal of the requested one.
std::expected<const Mode*, CompareError> resolved_mode(const Sides& sides) {
  const Mode* requested = sides.options.mode;
  const std::string_view requested_name = requested != nullptr ? requested->name : comparison::registry::AUTO_MODE;
  const Mode* resolved = comparison::registry::resolve_source_mode(requested_name, sides.left, sides.right);
  if (resolved == nullptr) return refuse_comparison(AppError::unsupported_mode(requested_name).describe());
  if (requested == nullptr)
    return &comparison::registry::claimed(*resolved, sides.left.format, sides.right.format, git_path_kind(sides.options));
  if (!comparison::registry::answers(*requested, *resolved))
    return refuse_comparison(fmt::format(MODE_DOES_NOT_FIT, requested_name, path_as_shown(sides.left_paths.given),
                                         path_as_shown(sides.right_paths.given), what_the_mode_needs(*requested, sides.left)));
  if (!resolved->reads_text) return resolved;
  for (const bool left_side : {true, false}) {
    const SourcePayload& side = left_side ? sides.left : sides.right;
    if (!side.text && !passes_without_text(left_side, *resolved, sides.left, sides.right)) {
      const SidePaths& paths = left_side ? sides.left_paths : sides.right_paths;
      return refuse_comparison(fmt::format(NOT_A_TEXT_FILE, requested_name, path_as_shown(paths.given)));
    }
  }
  return resolved;
}

std::string runner_failure(const AppError& error, const Mode& mode, const arguments::CompareOptions& options,
                           const SidePaths& left, const SidePaths& right) {
  std::string message = options.git_path ? error.describe()
                                         : named_as_given(comparison::runner::describe_naming_source(error, left.given, right.given),
                                                          left, right);
  if (&mode != &mode_of(SourceFormat::Text) && error.is_reading_failure()) message = fmt::format(TEXT_MODE_HINT, message);
  return message;
}

void replace_every(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The API findings of a run, when it classified its changes.
const std::vector<domain::ApiFinding>* findings_of(const comparison::runner::ComparisonExecution& run) {
  const auto* structured = std::get_if<comparison::runner::StructuredResult>(&run.differences);
  return structured != nullptr && structured->findings ? &*structured->findings : nullptr;
}

// 1 where the options ask the exit status to tell differences and some were counted.
std::int32_t exit_code_of(const arguments::CompareOptions& options, bool counted) {
  return (options.fail_on || options.exit_code) && counted ? 1 : 0;
}

std::int32_t decided_exit_code(const arguments::CompareOptions& options, const comparison::runner::ComparisonExecution& run) {
  std::optional<domain::FailOn> fail_on = options.fail_on;
  if (!fail_on && options.exit_code) fail_on = domain::FailOn::Any;
  if (!fail_on) return 0;
  const auto* findings = findings_of(run);
  if (*fail_on == domain::FailOn::Breaking && findings != nullptr) {
    return std::ranges::any_of(*findings,
                               [](const domain::ApiFinding& f) { return f.compatibility != domain::Compatibility::NonBreaking; })
               ? 1
               : 0;
  }
  return exit_code_of(options, run.summary.total != 0);
}

// The data format each side is read in, by the data mode that reads it.
std::optional<std::pair<comparison::runner::DataSide, comparison::runner::DataSide>> data_sides(
    const Mode& mode, const SourcePayload& left, const SourcePayload& right) {
  const auto sides = comparison::registry::data_sides(mode, left.format, right.format);
  if (!sides) return std::nullopt;
  const auto side = [](const Mode& reader) { return comparison::runner::DataSide{*reader.data_format, reader.name}; };
  return std::pair{side(*sides->first), side(*sides->second)};
}

}  // namespace

std::string named_as_given(std::string message, const SidePaths& left, const SidePaths& right) {
  for (const SidePaths* side : {&left, &right}) {
    if (file_io::same_components(side->read, side->given)) continue;
    const std::string given = path_as_shown(side->given);
    replace_every(message, path_as_shown(side->read), given);
    if (const auto name = file_io::last_component(side->read); name && encodings::is_valid_utf8(*name))
      replace_every(message, *name, given);
  }
  return message;
}

std::string shown_left_name(const arguments::CompareOptions& options) {
  if (options.left_label) return *options.left_label;
  return display_name(options.left, options.git_old_path ? options.git_old_path : options.git_path, "a");
}

std::expected<CliExecution, CompareError> execute_comparison(const arguments::CompareOptions& options) {
  for (const auto& [path, side] : {std::pair{&options.left, "left"}, std::pair{&options.right, "right"}}) {
    if (encodings::trim(encodings::lossy_utf8(*path)).empty()) return refuse_comparison(fmt::format(EMPTY_PATH, side));
  }
  const bool map_json = options.mode == nullptr || options.mode->kind == SourceFormat::Json;
  SideToRead left{{options.left, options.left}, std::nullopt, map_json};
  SideToRead right{{options.right, options.right}, std::nullopt, map_json};
  if (options.encodings) {
    left.encoding = options.encodings->first;
    right.encoding = options.encodings->second;
  }
  // A pipe is copied before anything is read, the left one first.
  for (SideToRead* side : {&left, &right}) {
    auto readable = sources::readable_path(side->paths.given);
    if (!readable) return refuse_comparison(naming_path_once(side->paths.given, readable.error()));
    side->paths.read = std::move(*readable);
  }

  // A byte comparison reads the files itself: a side that is no text is described by its metadata.
  const bool binary_mode = options.mode != nullptr && options.mode->result == comparison::registry::ResultKind::Bytes;
  auto [left_read, right_read] = read_both_sides(left, right, binary_mode);
  if (!left_read) return refuse_comparison(std::move(left_read.error()));
  if (!right_read) return refuse_comparison(std::move(right_read.error()));

  const bool left_folder = left_read->format == SourceFormat::Folder;
  const bool right_folder = right_read->format == SourceFormat::Folder;
  const bool archive = left_read->format == SourceFormat::Archive || right_read->format == SourceFormat::Archive;
  if (!archive && left_folder != right_folder) {
    const auto& [folder, file] = left_folder ? std::pair{&left, &right} : std::pair{&right, &left};
    return refuse_comparison(fmt::format(FOLDER_AGAINST_FILE, path_as_shown(folder->paths.given), path_as_shown(file->paths.given)));
  }

  const Sides sides{options, left.paths, right.paths, *left_read, *right_read};
  auto mode = resolved_mode(sides);
  if (!mode) return std::unexpected(std::move(mode.error()));

  CliExecution execution;
  execution.mode = *mode;
  const Mode& resolved = **mode;
  execution.left_name = shown_left_name(options);
  execution.right_name = options.right_label ? *options.right_label : display_name(options.right, options.git_path, "b");
  if (options.fail_on == domain::FailOn::Breaking && resolved.result != comparison::registry::ResultKind::Findings)
    return refuse_comparison(fmt::format(BREAKING_NEEDS_API, resolved.name));

  comparison::runner::RunSettings settings;
  settings.text_options = options.text;
  if (options.language) settings.language_override = catalog_language(*options.language);
  settings.structured_options = options.data_rules.options(options.text.number_tolerance);
  settings.keep_documents = options.format == arguments::CompareOutputFormat::JsonPatch ||
                            options.format == arguments::CompareOutputFormat::MergePatch;
  const comparison::runner::RunRequest request{resolved.name,        resolved.engine, resolved.reads_text,
                                               left.paths.read,      right.paths.read, *left_read,
                                               *right_read,          options.warnings_as_differences,
                                               settings,             options.folder,   options.image,
                                               data_sides(resolved, *left_read, *right_read)};
  // The unified diff needs the comparison's result only where a text comparison's alignment
  // serves the text its patch leads to; otherwise its hunks are drawn beside the comparison.
  // Hunks not drawn beside it are drawn when the patch is written.
  std::optional<std::string> hunks;
  threads::ScopedThread drawing;
  const bool unified_text = options.format == arguments::CompareOutputFormat::Unified && left_read->text &&
                            right_read->text && resolved.shows_lines;
  const bool text_patch = unified_text && resolved.result == comparison::registry::ResultKind::Lines;
  // A text patch drawn from the texts alone reads nothing of the text comparison, which under
  // such options cannot fail and counts differences exactly where the texts differ: unless a
  // report reads it, it is not run.
  const HunkSource source = text_patch ? hunk_source(*left_read, *right_read, options) : HunkSource::Drawn;
  const bool texts_alone = source == HunkSource::TextsAlone;
  const bool after_comparison = source == HunkSource::Alignment;
  if (unified_text && !after_comparison) {
    auto started = threads::ScopedThread::start(
        {"unified-hunks"}, [&] { hunks = unified_hunks_of(*left_read, *right_read, options); });
    if (started) drawing = std::move(*started);
  }
  const bool result_unread = texts_alone && !options.report;
  auto run = result_unread ? std::expected<comparison::runner::ComparisonExecution, AppError>(
                                 comparison::runner::ComparisonExecution{{}, {}, comparison::runner::LineResult{}, {}})
                           : comparison::runner::execute_with_image(request);
  if (!drawing.join()) hunks.reset();
  if (!run) return refuse_comparison(runner_failure(run.error(), resolved, options, left.paths, right.paths));

  for (auto* texts : {&run->warnings, &run->notes}) {
    for (std::string& text : *texts) text = named_as_given(std::move(text), left.paths, right.paths);
  }
  add_comparison_notes(options, ComparedSides{resolved, *left_read, *right_read, left.paths.read, right.paths.read},
                       *run);

  if (const auto* findings = findings_of(*run)) {
    const auto count = [&](domain::Compatibility c) {
      return static_cast<std::uint64_t>(std::ranges::count(*findings, c, &domain::ApiFinding::compatibility));
    };
    execution.breaking = count(domain::Compatibility::Breaking);
    if (const auto review = count(domain::Compatibility::Review); review != 0) execution.to_review = review;
  }
  if (const auto* extracted = std::get_if<comparison::runner::ExtractedResult>(&run->differences))
    execution.compared_sheets = extracted->sheets;
  execution.unified_hunks = std::move(hunks);
  execution.exit_code = result_unread ? exit_code_of(options, *left_read->text != *right_read->text)
                                      : decided_exit_code(options, *run);
  execution.run = std::move(*run);
  execution.left_source = std::move(*left_read);
  execution.right_source = std::move(*right_read);
  return execution;
}

}  // namespace quorvel::cli
