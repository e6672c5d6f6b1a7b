/*
 * Reads one file as text, scans it for conflict markers and renders the scan either as lines for a
 * person or as a JSON document. conflicts_outcome drives this: a file that cannot be read ends the
 * run with a failure message, and otherwise one scan and one displayable path go to the chosen
 * renderer. The exit status comes from the scan and not from the rendered text, so both formats
 * give the same status.
 */
#include "face/cli/conflict_listing.hpp"

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/value/json_writer.hpp"
#include "face/cli/side_messages.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "face/merge_tool/read_text.hpp"
#include "formats/conflict_markers/conflict_markers.hpp"

namespace quorvel::cli {

namespace {

using errors::AppError;
using outcome::CommandOutcome;
namespace markers = comparison::conflict_markers;

constexpr const char* LISTING_SIDE_MESSAGE = "{}: {}";
constexpr const char* LISTING_HEADER = "{}: {} conflict{}\n";
// The last placeholder takes the base suffix, whose constants below carry their own leading space,
// so a block without a base leaves no trailing blank.
constexpr const char* LISTING_REGION = "  lines {}\u2013{}: {} \u2194 {}{}\n";
constexpr std::string_view LISTING_WITH_BASE = " (with base)";
constexpr const char* LISTING_NAMED_BASE = " (base: {})";
constexpr const char* LISTING_PROBLEM = "problem: line {}: {}\n";

std::string listing_failure(const std::filesystem::path& path, const AppError& error) {
  const std::string shown = encodings::lossy_utf8(path.native());
  if (error.kind() == AppError::Kind::SourceIo && error.io_error())
    return fmt::format(LISTING_SIDE_MESSAGE, shown, unreadable_reason(path, *error.io_error()));
  // A failed native task is reported in its own words, without the path that the other messages
  // start with.
  if (error.kind() == AppError::Kind::NativeTaskFailed) return error.describe();
  return fmt::format(LISTING_SIDE_MESSAGE, shown, error.describe());
}

std::string listing_summary(const std::string& path, const markers::ConflictMarkerScan& scan) {
  using terminal::sanitize_terminal;
  // A count of 1 reads "1 conflict", while 0 and 2 both take the "s".
  std::string out = fmt::format(LISTING_HEADER, sanitize_terminal(path), scan.conflicts, scan.conflicts == 1 ? "" : "s");
  for (const markers::ConflictMarkerRegion& region : scan.regions) {
    std::string base;
    if (region.base_label) {
      // A present but empty label still means that the block has a base: an absent label adds
      // nothing, an empty one gives " (with base)", and v1 gives " (base: v1)".
      base = region.base_label->empty() ? std::string(LISTING_WITH_BASE)
                                        : fmt::format(LISTING_NAMED_BASE, sanitize_terminal(*region.base_label));
    }
    out += fmt::format(LISTING_REGION, region.start_line, region.end_line, sanitize_terminal(region.ours_label),
                       sanitize_terminal(region.theirs_label), base);
  }
  for (const markers::MarkerProblem& problem : scan.problems)
    out += fmt::format(LISTING_PROBLEM, problem.line, sanitize_terminal(problem.message));
  return out;
}

std::string listing_json(const std::string& path, const markers::ConflictMarkerScan& scan) {
  value::Array regions;
  regions.reserve(scan.regions.size());
  for (const auto& region : scan.regions) regions.push_back(markers::to_value(region));
  value::Array problems;
  problems.reserve(scan.problems.size());
  for (const auto& problem : scan.problems) problems.push_back(markers::to_value(problem));
  value::Object document;
  document.insert("path", value::Value(path));
  document.insert("conflicts", value::Value(scan.conflicts));
  document.insert("baseAvailable", value::Value(scan.base_available));
  document.insert("regions", value::Value(std::move(regions)));
  document.insert("problems", value::Value(std::move(problems)));
  return value::to_pretty_json(value::Value(std::move(document))) + "\n";
}

}  // namespace

CommandOutcome conflicts_outcome(const arguments::Conflicts& command) {
  const std::filesystem::path path(command.path);
  auto text = merge_tool::read_text(path);
  if (!text) return CommandOutcome::failure(listing_failure(path, text.error()));
  const markers::ConflictMarkerScan scan = markers::scan(text->first);
  const std::string shown = encodings::lossy_utf8(command.path);
  CommandOutcome outcome;
  outcome.standard_output = command.json ? listing_json(shown, scan) : listing_summary(shown, scan);
  // The condition groups as (conflicts or problems) ? 1 : 0, so a file with 0 conflicts and one
  // malformed marker still exits 1.
  outcome.exit_code = scan.conflicts != 0 || !scan.problems.empty() ? 1 : 0;
  return outcome;
}

}  // namespace quorvel::cli
