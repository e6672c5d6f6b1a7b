/*
 * Builds the text for the patch formats. unified_output decides whether there is anything to
 * print, takes the hunks the execution already holds or has unified_hunks_of make them, and puts
 * the two file name lines on top. json_patch_refusal words the reason no JSON patch is given.
 */
#include "cli/patch_output.hpp"

#include <fmt/format.h>

#include "cli/catalog_language.hpp"
#include "patch/generate/patched_text.hpp"
#include "patch/generate/unified_hunks.hpp"

namespace quorvel::cli {

namespace {

constexpr auto NEEDS_DATA_COMPARISON =
    "--format {} needs a JSON, YAML, TOML, INI, or property list comparison; these files were compared as {}. Choose "
    "--mode json, --mode yaml, --mode toml, --mode ini, or --mode plist";
constexpr auto PATCH_NOT_BUILT = "--format {} is not available in this build yet";

std::string_view patch_format_name(PatchKind kind) { return kind == PatchKind::JsonPatch ? "json-patch" : "merge-patch"; }

}  // namespace

// Both texts must be present, as they are dereferenced without a check; unified_output tests them
// before it calls.
std::string unified_hunks_of(const domain::SourcePayload& left, const domain::SourcePayload& right,
                             const arguments::CompareOptions& options) {
  // The comparison's language, as the text comparison took it.
  std::optional<std::string> language = options.language ? catalog_language(*options.language) : std::nullopt;
  // Also reached when the given language is unknown to the catalog; the left file's language then
  // goes before the right's.
  if (!language) language = left.language ? left.language : right.language;
  std::optional<std::string> patched;
  // patched stays empty when the right text can be used as it is, and the hunks are then made
  // against that text.
  if (!patch::generate::patched_text_is_right(*left.text, *right.text, options.text))
    patched = patch::generate::patched_text(*left.text, *right.text, options.text,
                                            language ? std::optional<std::string_view>(*language) : std::nullopt);
  return patch::generate::unified_hunks(*left.text, patched ? *patched : *right.text, options.context);
}

std::optional<std::string> unified_output(const CliExecution& execution, const arguments::CompareOptions& options) {
  // No value means a side has no text; an empty string means there is nothing to print.
  if (!execution.left_source.text || !execution.right_source.text) return std::nullopt;
  if (!execution.mode->shows_lines && execution.run.summary.total == 0) return std::string();
  const std::string hunks = execution.unified_hunks
                                ? *execution.unified_hunks
                                : unified_hunks_of(execution.left_source, execution.right_source, options);
  if (hunks.empty()) return std::string();
  return fmt::format("--- {}\n+++ {}\n{}", execution.left_name, execution.right_name, hunks);
}

std::string json_patch_refusal(const CliExecution& execution, PatchKind kind) {
  if (!execution.mode->data_format) {
    // compared_sheets takes precedence over the mode's own label.
    const std::string compared_as =
        execution.compared_sheets ? std::string("a spreadsheet") : std::string(execution.mode->report_label);
    return fmt::format(NEEDS_DATA_COMPARISON, patch_format_name(kind), compared_as);
  }
  // SEAM, JSON Patch and merge patch generation is not in this build yet.
  return fmt::format(PATCH_NOT_BUILT, patch_format_name(kind));
}

}  // namespace quorvel::cli
