#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/errors/app_error.hpp"
#include "core/export/report_settings.hpp"
#include "core/export/reported_comparison.hpp"
#include "dispatch/batch/batch_report.hpp"

namespace quorvel::comparison::batch {

// Writes one case's report file (the command line's report writer, which lives above this layer).
using ReportWriter =
    std::function<std::expected<void, errors::AppError>(export_::ReportedComparison&&, const export_::ReportSettings&)>;

// What a run is given besides the manifest's text.
struct RunInputs {
  // Relative case paths are resolved against it; none when the manifest was not read from a file.
  std::optional<std::filesystem::path> folder;
  // The manifest's own path, which no report may overwrite.
  std::filesystem::path manifest_path;
  // The command line's fallback for cases and manifests that do not say.
  bool warnings_as_differences = false;
  ReportWriter write_report;
};

// Reads the manifest, checks every case and report path, then runs the cases one after another
// on this thread, writing each case's report. A refused run (an error) compared and wrote nothing.
std::expected<BatchReport, errors::AppError> run_manifest(std::string_view text, const RunInputs& inputs);

}  // namespace quorvel::comparison::batch
