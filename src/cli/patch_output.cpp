#include "cli/patch_output.hpp"

#include <fmt/format.h>

#include "comparison/data/data_format.hpp"
#include "export/mode_label.hpp"

namespace quorvel::cli {

namespace {

constexpr auto NEEDS_DATA_COMPARISON =
    "--format {} needs a JSON, YAML, TOML, INI, or property list comparison; these files were compared as {}. Choose "
    "--mode json, --mode yaml, --mode toml, --mode ini, or --mode plist";
constexpr auto PATCH_NOT_BUILT = "--format {} is not available in this build yet";
constexpr std::string_view UNIFIED_NOT_BUILT = "-u is not available in this build yet for files that differ";

std::string_view patch_format_name(PatchKind kind) { return kind == PatchKind::JsonPatch ? "json-patch" : "merge-patch"; }

}  // namespace

std::expected<std::optional<std::string>, std::string> unified_output(const CliExecution& execution,
                                                                       const arguments::CompareOptions& options) {
  if (!execution.left_source.text || !execution.right_source.text) return std::optional<std::string>{};
  if (execution.mode != "text" && execution.mode != "document" && execution.run.summary.total == 0)
    return std::optional<std::string>{std::string()};
  // SEAM, unified patch generation: the hunks need the line comparison engine, which this build
  // does not have. When patch::generate lands, this becomes:
  //   language = options.language (resolved by catalog_language), else either source's language;
  //   patched = patch::generate::patched_text(left text, right text, options.text, language);
  //   hunks = patch::generate::unified_hunks(left text, patched, options.context);
  //   return hunks.empty() ? "" : fmt::format("--- {}\n+++ {}\n{}", left_name, right_name, hunks);
  (void)options;
  return std::unexpected(std::string(UNIFIED_NOT_BUILT));
}

std::string json_patch_refusal(const CliExecution& execution, PatchKind kind) {
  if (!comparison::data::DataFormat::from_mode(execution.mode)) {
    const std::string compared_as =
        execution.compared_sheets ? std::string("a spreadsheet") : std::string(export_::mode_label(execution.mode));
    return fmt::format(NEEDS_DATA_COMPARISON, patch_format_name(kind), compared_as);
  }
  // SEAM, patch generation (comparison::json_patch::generate_inputs) is not in this build yet.
  return fmt::format(PATCH_NOT_BUILT, patch_format_name(kind));
}

}  // namespace quorvel::cli
