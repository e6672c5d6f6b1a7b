/*
 * Merges three files as text and returns the merged bytes, a message text and an exit status: 0
 * for a clean merge, 1 when conflicts remain, 2 when a file cannot be read or the result cannot be
 * encoded. diff3_outcome reads each side through diff3_side, which turns a read error into a
 * message, and diff3_failure turns that message into an outcome without bytes. The encoding found
 * for mine is kept beside its text, because the result is written back in it.
 */
#include "face/cli/diff3.hpp"

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "detection/sources/save_text.hpp"
#include "engines/data_merge/data_merge.hpp"
#include "face/cli/merge.hpp"
#include "face/cli/side_messages.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "face/merge_tool/read_text.hpp"

namespace quorvel::cli {

using outcome::BytesOutcome;

namespace {

using errors::AppError;

constexpr const char* DIFF3_FAILURE = "Quorvel: {}\n";
constexpr const char* DIFF3_SIDE_MESSAGE = "{}: {}";
constexpr std::string_view DIFF3_UTF8 = "UTF-8";

struct Diff3Side {
  std::string text;
  std::string encoding;
};

std::string diff3_path_text(const std::filesystem::path& path) { return encodings::lossy_utf8(path.native()); }

// One file read as text, or the message that refuses it.
std::expected<Diff3Side, std::string> diff3_side(const std::filesystem::path& path) {
  auto read = merge_tool::read_text(path);
  if (read) return Diff3Side{std::move(read->first), std::move(read->second)};
  const AppError& error = read.error();
  if (error.kind() == AppError::Kind::SourceIo && error.io_error())
    return std::unexpected(fmt::format(DIFF3_SIDE_MESSAGE, diff3_path_text(path), unreadable_reason(path, *error.io_error())));
  if (error.kind() == AppError::Kind::NativeTaskFailed) return std::unexpected(error.describe());
  return std::unexpected(fmt::format(DIFF3_SIDE_MESSAGE, diff3_path_text(path), error.describe()));
}

BytesOutcome diff3_failure(const std::string& message) {
  return BytesOutcome{{}, fmt::format(DIFF3_FAILURE, terminal::sanitize_terminal(message)), 2};
}

}  // namespace

BytesOutcome diff3_outcome(const arguments::Diff3Options& options) {
  auto mine = diff3_side(options.mine);
  // A failure of mine ends the run before the other two files are read. Those two are both read
  // before either is checked, and when both fail the older file's message is the one given.
  if (!mine) return diff3_failure(mine.error());
  auto older = diff3_side(options.older);
  auto yours = diff3_side(options.yours);
  if (!older) return diff3_failure(older.error());
  if (!yours) return diff3_failure(yours.error());

  comparison::merge::ConflictLabels labels;
  labels.ours = options.mine_label.value_or(diff3_path_text(options.mine));
  labels.theirs = options.yours_label.value_or(diff3_path_text(options.yours));
  // Without show_older the base label keeps its default value.
  if (options.show_older) labels.base = options.older_label.value_or(diff3_path_text(options.older));
  const auto format = comparison::data_merge::merge_format(diff3_path_text(options.mine), mine->text);
  // The merge takes the base first, so older comes before mine here, unlike the order of the
  // command line.
  domain::ThreeWayMergeResult result = comparison::data_merge::merge_file(older->text, mine->text, yours->text,
                                                                          format, options.line_merge, labels);
  const MergeReportLines report = merge_report(result);
  const int status = result.conflicts != 0 ? 1 : 0;
  // The inputs are no longer needed while the merge is encoded. (A string assigned an empty one
  // keeps its buffer; a swap lets it go.)
  std::string().swap(mine->text);
  std::string().swap(older->text);
  std::string().swap(yours->text);

  // Decoded text is valid UTF-8: in UTF-8 its bytes are the text itself.
  if (mine->encoding == DIFF3_UTF8) return BytesOutcome{std::move(result.merged), report.summary_line.value_or("") + report.notes, status};
  // The encoding of mine decides, whatever the other two files used. A failure here gives status 2
  // and no merged bytes, even after a merge without conflicts.
  auto encoded = sources::encode_for_saving(result.merged, mine->encoding, sources::SaveFormat{});
  if (!encoded)
    return diff3_failure(fmt::format(DIFF3_SIDE_MESSAGE, diff3_path_text(options.mine), encoded.error().describe()));
  return BytesOutcome{std::move(encoded->first), report.summary_line.value_or("") + report.notes, status};
}

}  // namespace quorvel::cli
