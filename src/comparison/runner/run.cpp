#include "comparison/runner/run.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "comparison/runner/data_execution.hpp"
#include "comparison/runner/text_execution.hpp"

namespace quorvel::comparison::runner {

namespace {

using Run = std::expected<ComparisonExecution, errors::AppError>;

constexpr auto UNSUPPORTED_MODE = "Unsupported comparison mode {}";

Run unsupported(std::string_view mode) { return std::unexpected(unsupported_mode(mode)); }

// A folder compared with itself, however its two paths are written, has nothing to show.
Run run_folder(const RunRequest& request) {
  std::error_code left_error;
  std::error_code right_error;
  const auto left = std::filesystem::canonical(request.left_path, left_error);
  const auto right = std::filesystem::canonical(request.right_path, right_error);
  if (!left_error && !right_error && left == right) return ComparisonExecution{};
  // The folder comparison engine is not in this build yet.
  return unsupported(request.mode);
}

// One engine per mode. Adding an engine is adding its entry; a mode without an entry fails as
// unsupported. Modes whose engine reads the text of both sides say so, and are refused a side
// without text before the engine runs.
struct Engine {
  std::string_view mode;
  bool needs_text;
  Run (*run)(const RunRequest&);
};

constexpr std::array ENGINES = {
    Engine{"text", true, run_text},
    Engine{"json", true, run_data},
    Engine{"folder", false, run_folder},
};

}  // namespace

errors::AppError unsupported_mode(std::string_view mode) {
  return errors::AppError::native(fmt::format(UNSUPPORTED_MODE, mode));
}

void fix_total(domain::ComparisonSummary& summary, bool warnings_as_differences) {
  summary.unverified_warnings = std::min(summary.unverified_warnings, summary.warnings);
  summary.total = summary.added + summary.removed + summary.changed + summary.type_changes + summary.moved +
                  summary.unverified_warnings;
  if (warnings_as_differences) summary.total += summary.warnings - summary.unverified_warnings;
}

std::expected<ComparisonExecution, errors::AppError> execute_with_settings(const RunRequest& request) {
  const auto engine = std::ranges::find(ENGINES, request.mode, &Engine::mode);
  if (engine == ENGINES.end()) return unsupported(request.mode);
  // The left side is tested first, so a message names it when neither side is text.
  if (engine->needs_text && (!request.left.text || !request.right.text))
    return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::UnsupportedEncoding));
  auto execution = engine->run(request);
  if (!execution) return execution;
  fix_total(execution->summary, request.warnings_as_differences);
  return execution;
}

std::expected<ComparisonExecution, errors::AppError> execute_with_image(const RunRequest& request) {
  // The byte and image comparison is not in this build yet; the image settings wait for it.
  if (request.mode == "binary") return unsupported(request.mode);
  return execute_with_settings(request);
}

}  // namespace quorvel::comparison::runner
