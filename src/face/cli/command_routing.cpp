/*
 * Turns command-line arguments into one outcome: the parser yields either an error, answered with
 * the usage text, or one of several command types, which std::visit hands to the matching overload
 * of Router. Commands with fixed or listed text are answered here, while the others pass their
 * options to the function that does the work. Nothing is printed in this code; text and exit
 * status travel back in the CommandOutcome.
 */
#include "face/cli/command_routing.hpp"

#include <fmt/format.h>

#include "face/cli/arguments/parse.hpp"
#include "face/cli/batch/batch_outcome.hpp"
#include "face/cli/compare_outcome.hpp"
#include "face/cli/conflict_listing.hpp"
#include "face/cli/diff3.hpp"
#include "face/cli/encoding_list.hpp"
#include "face/cli/help_texts.hpp"
#include "face/cli/sync/front.hpp"
#include "face/cli/three_way/front.hpp"
#include "face/cli/merge.hpp"
#include "face/cli/patch_application.hpp"
#include "face/cli/snapshot_command.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::cli {

using outcome::CommandOutcome;

namespace {

constexpr const char* USAGE_FAILURE_TEMPLATE = "Quorvel: {}\n\n{}\n";
// Ends in its own line feed, so the Version overload adds none, unlike those for the help texts.
constexpr std::string_view VERSION_LINE = "quorvel 1.8.1\n";
constexpr const char* UNMERGED_PATH_TEMPLATE = "* Unmerged path {}\n";

// The message may quote an argument as typed, such as "Unknown option --bogus", so it is sanitized
// before it can reach a terminal. Standard output stays empty and the exit status is 2.
CommandOutcome usage_failure(const std::string& message) {
  return CommandOutcome{{}, fmt::format(USAGE_FAILURE_TEMPLATE, terminal::sanitize_terminal(message), usage_paragraph()), 2, std::nullopt, nullptr};
}

// std::visit requires an overload for every command type the parser can return, so a new type
// without one stops the build instead of being ignored at run time.
struct Router {
  CommandOutcome operator()(const arguments::Help&) const { return CommandOutcome::success(help_text() + "\n"); }
  CommandOutcome operator()(const arguments::Version&) const { return CommandOutcome::success(std::string(VERSION_LINE)); }
  CommandOutcome operator()(const arguments::IntegrationHelp&) const {
    return CommandOutcome::success(std::string(integration_help()) + "\n");
  }
  CommandOutcome operator()(const arguments::ListEncodings&) const { return CommandOutcome::success(encoding_list()); }
  CommandOutcome operator()(const arguments::UnmergedPath& unmerged) const {
    return CommandOutcome::success(fmt::format(UNMERGED_PATH_TEMPLATE, terminal::sanitize_terminal(unmerged.path)));
  }
  CommandOutcome operator()(const arguments::Compare& command) const { return compare_outcome(command.options); }
  CommandOutcome operator()(const arguments::Batch& command) const { return batch_outcome(command.options); }
  CommandOutcome operator()(const arguments::Diff3& command) const {
    auto merged = diff3_outcome(command.options);
    // The merge result is bytes in whatever encoding its sources had, but an outcome carries text,
    // hence the lossy conversion to UTF-8.
    return CommandOutcome{encodings::lossy_utf8(merged.bytes), std::move(merged.standard_error), merged.exit_code, std::nullopt, nullptr};
  }
  CommandOutcome operator()(const arguments::Sync& command) const { return sync::sync_outcome(command.options); }
  CommandOutcome operator()(const arguments::Merge& command) const { return merge_outcome(command.options); }
  CommandOutcome operator()(const arguments::Conflicts& command) const { return conflicts_outcome(command); }
  CommandOutcome operator()(const arguments::ApplyPatch& command) const { return apply_patch_outcome(command.options); }
  CommandOutcome operator()(const arguments::SaveSnapshot& command) const { return save_snapshot(command); }
  CommandOutcome operator()(const arguments::ThreeWay& command) const { return three_way::outcome(command.options); }
};

}  // namespace

CommandOutcome command_outcome(const std::vector<std::string>& arguments) {
  const auto command = arguments::parse(arguments);
  if (!command) return usage_failure(command.error());
  return std::visit(Router{}, *command);
}

}  // namespace quorvel::cli
