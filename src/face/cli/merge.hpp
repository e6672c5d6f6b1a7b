#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "face/cli/arguments/command.hpp"
#include "face/cli/outcome/command_outcome.hpp"
#include "formats/domain/merge_result.hpp"

namespace quorvel::cli {

// `--merge BASE OURS THEIRS --output MERGED [--name NAME] [--line-merge]`, git's merge-driver
// call: the three files merged into MERGED, one line saying how many conflicts it holds. Exit 0
// without conflicts, 1 with, 2 when nothing was merged. Unsafe output paths are refused before
// anything is read.
outcome::CommandOutcome merge_outcome(const arguments::MergeOptions& request);

// Binary files merged by choosing one whole side.
outcome::CommandOutcome binary_merge_outcome(const arguments::MergeOptions& request, std::string_view base,
                                             std::string_view ours, std::string_view theirs);

// When the output is OURS and a side could not be read as text: OURS and THEIRS written whole
// between conflict markers, so that the version-control system still finds a marked file. The
// note to add to the failure (starting with a line break), or nothing when nothing was written.
std::string keep_both_sides(const arguments::MergeOptions& request);

// What a data merge's report adds to the output: the summary line (with its line break) unless
// the file was merged by lines on request, and "note: " lines for its notes; both made safe for
// a terminal.
struct MergeReportLines {
  std::optional<std::string> summary_line;
  std::string notes;
};
MergeReportLines merge_report(const domain::ThreeWayMergeResult& result);

// The three sides decoded in the one encoding detected for them together, when they have no
// byte-order mark and each decodes there without a malformed sequence: (text, encoding name).
std::optional<std::array<std::pair<std::string, std::string>, 3>> one_encoding_for_merge(std::string_view base,
                                                                                         std::string_view ours,
                                                                                         std::string_view theirs);

// Binary: a NUL byte among the first 8,000 bytes, unless the bytes begin with a UTF-16 mark.
bool merge_input_is_binary(std::string_view bytes);

}  // namespace quorvel::cli
