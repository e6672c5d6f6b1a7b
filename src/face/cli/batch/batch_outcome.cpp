/*
 * Runs a batch of comparisons from a manifest and turns the result into text and an exit code. The
 * manifest is read under a size bound, decoded to UTF-8 and handed to run_manifest together with
 * the folder for relative paths and a callback for writing case reports. A clash between --output
 * and a case's report is looked for before the run, a clash with the manifest or a compared source
 * after it, from the finished report. Only then is the text written to the file or returned as
 * standard output. Each stage returns early on failure, so the later ones can rely on what it
 * produced.
 */
#include "face/cli/batch/batch_outcome.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/errors/app_error.hpp"
#include "core/export/report_paths.hpp"
#include "dispatch/batch/case_paths.hpp"
#include "dispatch/batch/manifest.hpp"
#include "dispatch/batch/run.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "face/report_render/command_line_report.hpp"
#include "face/report_render/report_file.hpp"

namespace quorvel::cli {

namespace {

using comparison::batch::BatchReport;
using errors::AppError;

// A manifest larger than this is refused before it is read whole: a device or an endless pipe
// would otherwise take all memory.
constexpr std::size_t MOST_MANIFEST_BYTES = std::size_t{64} << 20;
// The size bound is tested after each chunk, so the bytes held can pass it by at most this many.
constexpr std::size_t READ_CHUNK = 64 * 1024;

constexpr auto MANIFEST_IS_FOLDER = "The batch manifest {} is a folder; pass the manifest file";
constexpr auto MANIFEST_UNREADABLE = "The batch manifest {} could not be read: {}";
constexpr auto MANIFEST_TOO_LARGE = "The batch manifest {} is larger than 64 MB, the most a manifest may be";
constexpr auto MANIFEST_NOT_TEXT = "The batch manifest {} is not UTF-8 or UTF-16 text";
constexpr auto RUN_FAILED = "{}: {}";
constexpr auto FORM_NOT_BUILT = "--format {} is not available in this build yet";
constexpr auto OUTPUT_OVER_MANIFEST = "--output would write over the manifest {}; choose another path for the report";
constexpr auto OUTPUT_OVER_SOURCE = "--output would write over {}, which comparison {} compares; choose another path for the report";
constexpr auto OUTPUT_INTO_SOURCE = "--output would write into {}, which comparison {} compares; choose a path outside it";
constexpr auto OUTPUT_OVER_REPORT = "--output would write over the report of comparison {}; choose another path for the report";
constexpr auto OUTPUT_UNWRITABLE = "{}: the report could not be written: {}";

// Manifest, source and output paths go through here before they reach a message. Bytes that are
// not UTF-8 are replaced first, so the terminal sanitizer is given valid text.
std::string shown(std::string_view path) { return terminal::sanitize_terminal(encodings::lossy_utf8(path)); }

// The whole file, or the failure's message (`too_large` set when it passed the bound).
std::expected<std::string, std::string> read_manifest_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(fmt::format(MANIFEST_UNREADABLE, shown(path), errors::io_reason(errors::IoError::from_errno(errno))));
  std::string bytes;
  char chunk[READ_CHUNK];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      // A signal interrupted the read before it delivered anything, so trying again loses no
      // bytes.
      if (errno == EINTR) continue;
      // Saved first because close may set errno itself, and the message would then give the wrong
      // reason.
      const int error = errno;
      ::close(fd);
      return std::unexpected(fmt::format(MANIFEST_UNREADABLE, shown(path), errors::io_reason(errors::IoError::from_errno(error))));
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    // Tested after the append, so a manifest of exactly 67,108,864 bytes is accepted and one more
    // byte is refused.
    if (bytes.size() > MOST_MANIFEST_BYTES) {
      ::close(fd);
      return std::unexpected(fmt::format(MANIFEST_TOO_LARGE, shown(path)));
    }
  }
  ::close(fd);
  return bytes;
}

// Expects the bytes that follow the byte order mark. An odd length or an unpaired surrogate gives
// none instead of a replacement character, so damaged text is refused as a whole.
std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string text;
  text.reserve(bytes.size());
  const auto unit = [&](std::size_t at) {
    // Without the unsigned casts a byte of 0x80 or more could become negative and spoil the
    // combined unit.
    const auto a = static_cast<unsigned char>(bytes[at]);
    const auto b = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char32_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    const char32_t first = unit(at);
    // A low surrogate is valid only as the second half of a pair, and those are consumed below, so
    // one met here has no partner.
    if (first >= 0xDC00 && first <= 0xDFFF) return std::nullopt;
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (at + 2 >= bytes.size()) return std::nullopt;
      const char32_t second = unit(at + 2);
      if (second < 0xDC00 || second > 0xDFFF) return std::nullopt;
      // Each half carries ten bits. For 0xD83D 0xDE00 this is 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      encodings::append_utf8(text, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
      // Steps over the second half; the loop's own increment then passes the first.
      at += 2;
      continue;
    }
    encodings::append_utf8(text, first);
  }
  return text;
}

// The folder relative case paths are taken from: the working folder for a pipe, else the folder
// of the manifest's real path.
std::optional<std::filesystem::path> base_folder(const std::string& manifest) {
  struct stat status {};
  std::error_code error;
  // A pipe's path does not tell where the manifest came from, so its parent folder would be a
  // meaningless base.
  if (::stat(manifest.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) {
    auto current = std::filesystem::current_path(error);
    if (error) return std::nullopt;
    return current;
  }
  // Symbolic links are resolved, so a link /tmp/m.json to /data/set/m.json takes relative paths
  // from /data/set.
  const std::filesystem::path real = std::filesystem::canonical(manifest, error);
  if (error || !real.has_parent_path()) return std::nullopt;
  return std::filesystem::path(encodings::lossy_utf8(real.parent_path().native()));
}

// The case whose report --output would overwrite, by the report's key or file identity.
std::optional<std::size_t> output_over_report(std::string_view text, const std::optional<std::filesystem::path>& folder,
                                              const std::filesystem::path& output) {
  const auto manifest = comparison::batch::read_manifest(text);
  // A manifest that does not parse is no clash. The caller goes on to run_manifest, which gets the
  // same text and reports the error.
  if (!manifest) return std::nullopt;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(output, error);
  const std::string output_key = comparison::batch::report_file_key(error ? output : absolute);
  for (std::size_t i = 0; i < manifest->comparisons.size(); ++i) {
    const auto& report = manifest->comparisons[i].report;
    if (!report) continue;
    const auto path = comparison::batch::resolve_path(*report, folder);
    if (!path) continue;
    // The key comparison works on paths alone and so covers reports that do not exist yet; the
    // identity check catches one existing file reached under two names.
    if (comparison::batch::same_components(comparison::batch::report_file_key(*path), output_key) ||
        export_::same_existing_file(*path, output))
      return i + 1;
  }
  return std::nullopt;
}

// Needs options.report to be set, since it is dereferenced at once. Returns the message for the
// first clash, with cases numbered from 1, or none when the output may be written.
std::optional<std::string> output_refusal(const BatchReport& report, const arguments::BatchOptions& options) {
  const std::filesystem::path output(*options.report);
  if (export_::same_existing_file(output, options.manifest)) return fmt::format(OUTPUT_OVER_MANIFEST, shown(options.manifest));
  for (std::size_t i = 0; i < report.cases.size(); ++i) {
    for (const std::string* side : {&report.cases[i].left, &report.cases[i].right}) {
      if (export_::same_existing_file(output, *side)) return fmt::format(OUTPUT_OVER_SOURCE, shown(*side), i + 1);
      if (export_::inside_folder(output, *side)) return fmt::format(OUTPUT_INTO_SOURCE, shown(*side), i + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> decode_manifest(std::string_view bytes) {
  constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";
  const bool big = bytes.starts_with("\xFE\xFF");
  const bool little = bytes.starts_with("\xFF\xFE");
  // A file with nothing but a UTF-16 mark is empty text, not an error.
  if (bytes.size() == 2 && (big || little)) return std::string();
  // The bytes FE and FF never occur in valid UTF-8, so this test cannot take a UTF-8 manifest for
  // UTF-16.
  if (bytes.size() >= 3 && (big || little)) return decode_utf16(bytes.substr(2), big);
  if (bytes.size() >= 3 && bytes.starts_with(UTF8_MARK)) bytes.remove_prefix(UTF8_MARK.size());
  if (!encodings::is_valid_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

CommandOutcome batch_outcome(const arguments::BatchOptions& options) {
  using Format = arguments::BatchFormat;
  // SEAM, the CI forms: their writers answer here once they are in this build.
  if (options.format == Format::Junit || options.format == Format::Sarif)
    return CommandOutcome::failure(fmt::format(FORM_NOT_BUILT, options.format == Format::Junit ? "junit" : "sarif"));
  std::error_code error;
  // Checked ahead of reading because open succeeds on a folder and only the read fails, with a
  // less helpful reason. With the error_code overload a missing path gives false here and is
  // reported by read_manifest_file.
  if (std::filesystem::is_directory(options.manifest, error))
    return CommandOutcome::failure(fmt::format(MANIFEST_IS_FOLDER, shown(options.manifest)));
  auto bytes = read_manifest_file(options.manifest);
  if (!bytes) return CommandOutcome::failure(std::move(bytes.error()));
  const auto text = decode_manifest(*bytes);
  if (!text) return CommandOutcome::failure(fmt::format(MANIFEST_NOT_TEXT, shown(options.manifest)));
  // The decoded text is its own copy, so nothing refers to these bytes any more.
  bytes->clear();

  comparison::batch::RunInputs inputs;
  inputs.folder = base_folder(options.manifest);
  inputs.manifest_path = options.manifest;
  inputs.warnings_as_differences = options.warnings_as_differences;
  inputs.write_report = [](export_::ReportedComparison&& reported, const export_::ReportSettings& settings) {
    return export_::write_command_line_report(std::move(reported), settings);
  };
  // A case's report and the batch output in one file: refused before anything is written.
  if (options.report) {
    // Needs inputs.folder set above, so that report paths resolve against the same folder as in
    // the run.
    if (const auto number = output_over_report(*text, inputs.folder, *options.report))
      return CommandOutcome::failure(fmt::format(OUTPUT_OVER_REPORT, *number));
  }
  auto report = comparison::batch::run_manifest(*text, inputs);
  if (!report) return CommandOutcome::failure(fmt::format(RUN_FAILED, shown(options.manifest), report.error().describe()));

  std::string rendered = options.format == Format::Json ? batch_result_json(*report) + "\n" : batch_summary(*report);
  CommandOutcome outcome = CommandOutcome::success(std::string());
  if (options.report) {
    // The compared paths are taken from the finished report, so this check has to follow the run,
    // yet precede the write that would destroy a source.
    if (auto refusal = output_refusal(*report, options)) return CommandOutcome::failure(std::move(*refusal));
    if (auto written = export_::write_report_file(*options.report, rendered); !written)
      return CommandOutcome::failure(fmt::format(OUTPUT_UNWRITABLE, shown(*options.report), written.error().text()));
  } else {
    outcome.standard_output = std::move(rendered);
  }
  const bool any_fails = std::ranges::any_of(report->cases, [](const auto& c) { return c.fails_check; });
  // One case that could not be run or that fails its check is enough for 1. Differences alone
  // leave 0 when no case has fails_check set.
  outcome.exit_code = report->failed != 0 || any_fails ? 1 : 0;
  return outcome;
}

}  // namespace quorvel::cli
