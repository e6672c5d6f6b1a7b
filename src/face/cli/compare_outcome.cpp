#include "face/cli/compare_outcome.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "face/cli/catalog_language.hpp"
#include "face/cli/colour_decision.hpp"
#include "face/cli/comparison_command.hpp"
#include "face/cli/patch_output.hpp"
#include "face/patch_writers/folder_patch.hpp"
#include "face/cli/reports/terminal_report.hpp"
#include "face/cli/side_messages.hpp"
#include "face/cli/summary_line.hpp"
#include "face/cli/terminal/grammar_set.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "face/report_render/command_line_report.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/app_error.hpp"
#include "core/export/report_paths.hpp"
#include "core/export/reported_comparison.hpp"
#include "core/export/report_settings.hpp"
#include "base/file_io/path_components.hpp"
#include "base/file_io/pipe_wait.hpp"
#include "base/threads/late_release.hpp"

namespace quorvel::cli {

using outcome::CommandOutcome;
using outcome::OutputEncodings;

namespace {

using arguments::CompareOutputFormat;
using terminal::sanitize_terminal;

constexpr auto REPORT_OVER_SOURCE = "--report would write over the {} file {}; choose another path for the report";
constexpr auto REPORT_INTO_SOURCE = "--report would write into the {} folder {}, which it compares; choose a path outside it";
constexpr auto PIPE_WITHOUT_READER =
    "{}: nothing read from this pipe within {} seconds; start its reader first, or choose a file path";
constexpr std::chrono::milliseconds REPORT_PIPE_POLL{50};
constexpr auto NOT_COMPARED_LINE = "{} ↔ {}: {} — shown as not compared\n";
constexpr auto ARCHIVE_WITHOUT_PATCH =
    "-u writes a patch between two folders or two files, and {} is an archive, so no patch can be made; compare "
    "without -u, or extract the archive first";
constexpr std::string_view NO_TEXT_FOR_PATCH =
    "-u writes a unified diff of two texts, and these files are not both text, so the comparison is shown as a "
    "report instead";
constexpr auto HTML_REPORT_NOTE = "note: {} is written as an HTML report; name it .html, or choose its format with --report-format\n";
constexpr std::string_view REPORT_LAYOUT_NOTE =
    "note: --report-layout applies to HTML reports of text and documents, which show their lines; this report has one "
    "layout\n";
constexpr auto UTF8_PATCH_NOTE =
    "note: the patch is written in UTF-8, because patch readers cannot read one in {}, the encoding of the {} file\n";
constexpr std::array<std::string_view, 8> REPORT_EXTENSIONS = {"md", "htm", "csv", "html", "json", "diff", "patch", "markdown"};

std::string shown_path(const std::string& path) { return encodings::lossy_utf8(path); }

// A report that would overwrite a compared file or land inside a compared folder.
std::optional<std::string> report_path_refusal(const arguments::CompareOptions& options) {
  const std::filesystem::path report = options.report->path;
  for (const auto& [side, path] : {std::pair{"left", &options.left}, std::pair{"right", &options.right}}) {
    if (export_::same_existing_file(report, *path)) return fmt::format(REPORT_OVER_SOURCE, side, shown_path(*path));
    if (export_::inside_folder(report, *path)) return fmt::format(REPORT_INTO_SOURCE, side, shown_path(*path));
  }
  return std::nullopt;
}

// The write end of a report pipe, held open while the comparison runs so that its reader does
// not see the end of the pipe before the report is written.
class HeldPipe {
 public:
  HeldPipe() = default;
  explicit HeldPipe(int fd) : fd_(fd) {}
  HeldPipe(HeldPipe&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  HeldPipe& operator=(HeldPipe&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~HeldPipe() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

// A report path that is a named pipe must have a reader: waits for one as long as pipes are waited for.
std::expected<HeldPipe, std::string> report_pipe(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) return HeldPipe();
  const auto start = std::chrono::steady_clock::now();
  const std::chrono::milliseconds wait = file_io::pipe_wait();
  while (true) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return HeldPipe(fd);
    if (errno == EINTR) continue;
    if (errno != ENXIO) return std::unexpected(errors::AppError::io(errors::IoError::from_errno(errno)).message());
    if (std::chrono::steady_clock::now() - start >= wait)
      return std::unexpected(fmt::format(PIPE_WITHOUT_READER, shown_path(path), file_io::wait_in_seconds(wait)));
    std::this_thread::sleep_for(REPORT_PIPE_POLL);
  }
}

// git's external diff goes on with the other files when one pair cannot be compared.
CommandOutcome not_compared(const arguments::CompareOptions& options, const std::string& message) {
  const auto& old_path = options.git_old_path ? options.git_old_path : options.git_path;
  const std::string left = display_name(options.left, old_path, "a");
  const std::string right = display_name(options.right, options.git_path, "b");
  return CommandOutcome::success(fmt::format(NOT_COMPARED_LINE, left, right, sanitize_terminal(message)));
}

std::string summary_form(const CliExecution& execution, const arguments::CompareOptions& options) {
  std::string out = summary_line(execution);
  for (const auto& note : options.git_notes) out += sanitize_terminal(note) + "\n";
  for (const auto& warning : execution.run.warnings) out += "warning: " + sanitize_terminal(warning) + "\n";
  for (const auto& note : execution.run.notes) out += "note: " + sanitize_terminal(note) + "\n";
  return out;
}

CommandOutcome terminal_form(const CliExecution& execution, const arguments::CompareOptions& options) {
  return CommandOutcome::success(terminal_report(execution, options, ColourEnvironment::current()));
}

bool is_folder(const domain::SourcePayload& source) { return source.format == domain::SourceFormat::Folder; }

// Whether the encoding writes every ASCII character as that one byte, so that a patch's headers
// and markers read the same around lines written back in it.
bool ascii_compatible(const encodings::TextEncoding& encoding) {
  static constexpr std::string_view probe = "--- +++ @@ -1,2 +1,2 @@ \\ No newline\tAZaz09\r\n";
  const auto bytes = encoding.encode(probe);
  return bytes && *bytes == probe;
}

// A patch as a terminal shows it: each line's controls as the terminal report shows them, so that
// no file can move the cursor or retitle the window through it. Only a terminal gets this form;
// a pipe or a file gets the patch byte for byte.
std::string patch_on_terminal(std::string_view patch) {
  std::string out;
  out.reserve(patch.size());
  while (!patch.empty()) {
    const std::size_t feed = std::min(patch.find('\n'), patch.size());
    std::string_view line = patch.substr(0, feed);
    patch.remove_prefix(std::min(feed + 1, patch.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += sanitize_terminal(line);
    out += '\n';
  }
  return out;
}

CommandOutcome unified_form(const CliExecution& execution, const arguments::CompareOptions& options,
                            bool output_is_terminal) {
  if (auto unified = unified_output(execution, options)) {
    CommandOutcome outcome = CommandOutcome::success(std::move(unified->text));
    if (unified->note) outcome.standard_error += "note: " + *unified->note + "\n";
    if (output_is_terminal) {
      outcome.standard_output = patch_on_terminal(outcome.standard_output);
      return outcome;
    }
    outcome.encodings = byte_encodings(execution);
    // Lines in UTF-16 between ASCII headers make a patch nobody can read: one encoding for all.
    if (outcome.encodings) {
      const auto& [left, right] = *outcome.encodings;
      const bool left_fits = ascii_compatible(left);
      if (!left_fits || !ascii_compatible(right)) {
        if (!outcome.standard_output.empty())
          outcome.standard_error += fmt::format(UTF8_PATCH_NOTE, (left_fits ? right : left).base_name(),
                                                left_fits ? "right" : "left");
        outcome.encodings.reset();
      }
    }
    return outcome;
  }
  if (!execution.mode->folder_patch) {
    // The report stands in for a patch that cannot be made: say so, or it reads as the patch.
    CommandOutcome outcome = terminal_form(execution, options);
    outcome.standard_error += fmt::format("note: {}\n", NO_TEXT_FOR_PATCH);
    return outcome;
  }
  if (!is_folder(execution.left_source) || !is_folder(execution.right_source)) {
    const std::string& archive = is_folder(execution.left_source) ? options.right : options.left;
    const auto name = file_io::last_component(archive);
    return CommandOutcome::failure(
        fmt::format(ARCHIVE_WITHOUT_PATCH, sanitize_terminal(encodings::lossy_utf8(name ? *name : archive))));
  }
  if (execution.run.summary.total == 0) return CommandOutcome::success(std::string());
  auto patch = patch::generate::command_line_folder_patch(options.left, execution.left_name, options.right,
                                                          execution.right_name, options.folder.respect_gitignore);
  if (!patch) return CommandOutcome::failure(sanitize_terminal(patch.error().describe()));
  if (output_is_terminal) {
    auto text = patch->text();
    if (!text) return CommandOutcome::failure(sanitize_terminal(text.error().describe()));
    return CommandOutcome::success(patch_on_terminal(*text));
  }
  // The sections go out as they wait, in memory or in their temporary file, after the header.
  CommandOutcome outcome = CommandOutcome::success(std::move(patch->header));
  outcome.streamed_output = std::make_shared<const file_io::SpillBuffer>(std::move(patch->body));
  outcome.encodings = byte_encodings(execution);
  return outcome;
}

// The format asked for, or the one the output stream calls for.
CompareOutputFormat chosen_format(const arguments::CompareOptions& options, bool output_is_terminal) {
  return options.format.value_or(output_is_terminal ? CompareOutputFormat::Terminal : CompareOutputFormat::Summary);
}

// -u of two folders compares them again for the patch, with options of its own: unless a report
// reads them, this run's entries go first, so that memory never holds both comparisons.
void release_entries_before_folder_patch(CliExecution& execution, const arguments::CompareOptions& options,
                                         bool output_is_terminal) {
  const auto format = chosen_format(options, output_is_terminal);
  if (format != CompareOutputFormat::Unified || options.report || !execution.mode->folder_patch) return;
  if (!is_folder(execution.left_source) || !is_folder(execution.right_source)) return;
  if (auto* entries = std::get_if<comparison::runner::EntryResult>(&execution.run.differences))
    std::vector<domain::FolderEntryDifference>().swap(entries->differences);
}

// A table result owns all it shows, so its result document is made without the texts compared:
// unless a report reads them, they go before it is written, so that memory never holds both.
void release_texts_before_document(CliExecution& execution, const arguments::CompareOptions& options,
                                   bool output_is_terminal) {
  const auto format = chosen_format(options, output_is_terminal);
  if (format != CompareOutputFormat::Json || options.report) return;
  if (!std::holds_alternative<comparison::runner::TableResult>(execution.run.differences)) return;
  for (domain::SourcePayload* source : {&execution.left_source, &execution.right_source}) {
    if (!source->text) continue;
    threads::release_elsewhere(std::make_shared<std::string>(std::move(*source->text)));
    source->text.reset();
  }
}

// The patch on standard output, its notes on standard error; nothing on standard output after a failure.
CommandOutcome patch_form(const CliExecution& execution, const arguments::CompareOptions& options, PatchKind kind) {
  auto patch = json_patch_output(execution, options, kind);
  if (!patch) return CommandOutcome::failure(std::move(patch.error()));
  CommandOutcome outcome = CommandOutcome::success(std::move(patch->text));
  for (const auto& note : patch->notes) outcome.standard_error += "note: " + sanitize_terminal(note) + "\n";
  return outcome;
}

CommandOutcome output_of(const CliExecution& execution, const arguments::CompareOptions& options, bool output_is_terminal) {
  const auto format = chosen_format(options, output_is_terminal);
  switch (format) {
    case CompareOutputFormat::Terminal: return terminal_form(execution, options);
    case CompareOutputFormat::Summary: return CommandOutcome::success(summary_form(execution, options));
    case CompareOutputFormat::Json: return CommandOutcome::success(result_document(execution) + "\n");
    case CompareOutputFormat::JsonPatch: return patch_form(execution, options, PatchKind::JsonPatch);
    case CompareOutputFormat::MergePatch: return patch_form(execution, options, PatchKind::MergePatch);
    case CompareOutputFormat::Unified: return unified_form(execution, options, output_is_terminal);
  }
  return CommandOutcome::success(summary_form(execution, options));
}

// What the report of this comparison is written from: the names the result shows unless the
// paths alone named the sides, the texts as compared (taken over, as nothing reads them after the
// report), and the comparison's own line alignment.
export_::ReportedComparison reported_comparison(CliExecution& execution, const arguments::CompareOptions& options) {
  auto& run = execution.run;
  export_::ReportedComparison reported;
  reported.mode = std::string(execution.mode->name);
  reported.left_name = options.git_path || options.left_label ? execution.left_name : export_::file_name(options.left);
  reported.right_name = options.git_path || options.right_label ? execution.right_name : export_::file_name(options.right);
  reported.left_path = options.left;
  reported.right_path = options.right;
  reported.summary = run.summary;
  reported.warnings = std::move(run.warnings);
  reported.notes = std::move(run.notes);
  reported.text_options = options.text;
  reported.structured_options = options.data_rules.options(options.text.number_tolerance);
  if (auto* extracted = std::get_if<comparison::runner::ExtractedResult>(&run.differences)) {
    reported.left_content = std::move(extracted->report_texts.first);
    reported.right_content = std::move(extracted->report_texts.second);
  } else {
    reported.left_content = std::move(execution.left_source.text);
    reported.right_content = std::move(execution.right_source.text);
  }
  if (export_::reads_differences(reported, *options.report))
    reported.differences = comparison::runner::differences_value(run.differences);
  if (options.language) reported.language = catalog_language(*options.language);
  if (!reported.language) reported.language = execution.left_source.language ? execution.left_source.language
                                                                             : execution.right_source.language;
  reported.respect_gitignore = options.folder.respect_gitignore;
  reported.context = options.context;
  if (const auto* lines = std::get_if<comparison::runner::LineResult>(&run.differences); lines && lines->alignment)
    reported.alignment = &*lines->alignment;
  return reported;
}

// The notes of a JSON Patch or merge patch report, unless standard output carried that patch.
std::string patch_report_notes(const CliExecution& execution, const arguments::CompareOptions& options) {
  const std::string& format = options.report->format;
  if (format != "jsonPatch" && format != "mergePatch") return {};
  const PatchKind kind = format == "jsonPatch" ? PatchKind::JsonPatch : PatchKind::MergePatch;
  const auto shown_kind = kind == PatchKind::JsonPatch ? CompareOutputFormat::JsonPatch : CompareOutputFormat::MergePatch;
  if (options.format == shown_kind) return {};
  // The report was written, so the patch can be made; a failure here changes nothing.
  const auto patch = json_patch_output(execution, options, kind);
  if (!patch) return {};
  std::string notes;
  for (const auto& note : patch->notes) notes += "note: " + sanitize_terminal(note) + "\n";
  return notes;
}

void add_report(CommandOutcome& outcome, CliExecution& execution, const arguments::CompareOptions& options) {
  // Made before the texts go to the report; shown only once the report is written.
  const std::string patch_notes = patch_report_notes(execution, options);
  const comparison::registry::Mode& mode = *execution.mode;
  if (auto written = export_::write_command_line_report(reported_comparison(execution, options), *options.report);
      !written) {
    outcome.standard_error += "Quorvel: " + sanitize_terminal(written.error().describe()) + "\n";
    outcome.encodings.reset();
    outcome.exit_code = 2;
    return;
  }
  outcome.standard_error += report_notes(*options.report, mode);
  outcome.standard_error += patch_notes;
}

}  // namespace

std::string terminal_report(const CliExecution& execution, const arguments::CompareOptions& options,
                            const ColourEnvironment& environment) {
  const auto& run = execution.run;
  const reports::TerminalExecution terminal{
      reports::TerminalResult{execution.mode->label, execution.left_name, execution.right_name, run.summary,
                              &run.differences, run.warnings, run.notes, execution.compared_sheets},
      reports::TerminalSource::of(execution.left_source), reports::TerminalSource::of(execution.right_source)};
  const std::optional<std::string> known = options.language ? catalog_language(*options.language) : std::nullopt;
  reports::TerminalOptions shown;
  if (options.language) shown.language = *options.language;
  if (known) shown.catalog_language = *known;
  shown.context = options.context;
  shown.text = &options.text;
  shown.git_notes = options.git_notes;
  const reports::TerminalRenderer& renderer = reports::renderer_for(execution.mode->terminal);
  return reports::terminal_report(renderer, terminal, shown, colour_decision(options.color, environment));
}

std::string report_notes(const export_::ReportSettings& report, const comparison::registry::Mode& mode) {
  std::string notes;
  const auto extension = export_::path_extension(report.path);
  if (report.format == "html" && extension &&
      std::ranges::find(REPORT_EXTENSIONS, encodings::ascii_lower(*extension)) == REPORT_EXTENSIONS.end())
    notes += fmt::format(HTML_REPORT_NOTE, sanitize_terminal(shown_path(report.path)));
  if (report.layout == "unified" && (report.format != "html" || !mode.shows_lines)) notes += REPORT_LAYOUT_NOTE;
  return notes;
}

std::optional<OutputEncodings> byte_encodings(const CliExecution& execution) {
  const auto encoding_of = [](const domain::SourcePayload& source) {
    const auto named = source.encoding ? encodings::TextEncoding::from_name(*source.encoding) : std::nullopt;
    return named.value_or(encodings::TextEncoding::utf8());
  };
  OutputEncodings pair{encoding_of(execution.left_source), encoding_of(execution.right_source)};
  if (pair.first == encodings::TextEncoding::utf8() && pair.second == encodings::TextEncoding::utf8()) return std::nullopt;
  return pair;
}

CommandOutcome compare_outcome(arguments::CompareOptions options) {
  return compare_outcome(std::move(options), ::isatty(STDOUT_FILENO) == 1);
}

CommandOutcome compare_outcome(arguments::CompareOptions options, bool output_is_terminal) {
  HeldPipe held_report;
  if (options.report) {
    if (auto refusal = report_path_refusal(options)) return CommandOutcome::failure(std::move(*refusal));
    auto pipe = report_pipe(options.report->path);
    if (!pipe) return CommandOutcome::failure(std::move(pipe.error()));
    held_report = std::move(*pipe);
  }
  // A coloured text diff needs its grammar only once the sides are compared: it is read meanwhile.
  terminal::GrammarPreparation grammar;
  if (chosen_format(options, output_is_terminal) == CompareOutputFormat::Terminal &&
      (options.mode == nullptr || options.mode->shows_lines) &&
      colour_decision(options.color, ColourEnvironment::current())) {
    grammar = terminal::prepare_grammar(shown_left_name(options), options.language);
  }
  auto execution = execute_comparison(options);
  if (!execution) {
    if (options.git_path) return not_compared(options, execution.error().message);
    return CommandOutcome::failure(std::move(execution.error().message));
  }
  release_entries_before_folder_patch(*execution, options, output_is_terminal);
  release_texts_before_document(*execution, options, output_is_terminal);
  CommandOutcome outcome = output_of(*execution, options, output_is_terminal);
  if (outcome.exit_code != 0) return outcome;
  outcome.exit_code = execution->exit_code;
  if (options.report) add_report(outcome, *execution, options);
  return outcome;
}

}  // namespace quorvel::cli
