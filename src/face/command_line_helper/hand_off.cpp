/*
 * Carries out the --compare-paths and merge calls up to the point where the desktop app takes
 * over. Both entry points check their conditions in turn and end at the first that fails, with a
 * message sent through the shared outcome emitter. Only a comparison without --wait goes on to the
 * app, through open_paths; the calls that need a session folder end in hand_off, which reports
 * that this is unavailable.
 */
#include "face/command_line_helper/hand_off.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/app_group/locate.hpp"
#include "face/cli/outcome/emit.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/platform/desktop_app.hpp"

namespace quorvel::command_line_helper {

namespace {

// Where the maker offers the command-line helper for installation.
constexpr std::string_view INSTALL_PAGE = "https://quorvel.example/command-line";
constexpr const char* INSTALL_SENTENCE = "Install the Quorvel command-line helper from {} to use Quorvel from Terminal and Git.";
constexpr const char* NO_SHARED_FOLDER_MERGE = "This copy of the command-line helper cannot share the merge with the Quorvel app. {}";
constexpr const char* NO_SHARED_FOLDER_COMPARISON =
    "This copy of the command-line helper cannot share the comparison with the Quorvel app. {}";
constexpr std::string_view NOT_INSTALLED = "Quorvel is not installed. Install it from the Mac App Store, then run the command again.";
constexpr std::string_view WAIT_TAKES_TWO = "--compare-paths --wait takes two files or folders";
constexpr std::string_view TAKES_ONE_OR_TWO = "--compare-paths takes one or two files or folders";
constexpr std::string_view NOT_OPENED = "Quorvel could not be opened";
constexpr const char* NOT_OPENED_BECAUSE = "Quorvel could not be opened: {}";
constexpr std::string_view HAND_OFF_UNAVAILABLE = "Handing a session to the Quorvel app is not available on this system";
constexpr std::string_view MERGE_SESSIONS = "Merge Sessions";
constexpr std::string_view DIFF_SESSIONS = "Diff Sessions";

// The status is set after the failure outcome is built, so it replaces whatever exit code the
// outcome came with; the callers here all leave it at 2.
std::int32_t fail(std::string message, std::int32_t status = 2) {
  auto outcome = cli::outcome::CommandOutcome::failure(std::move(message));
  outcome.exit_code = status;
  return cli::outcome::emit(std::move(outcome));
}

std::string install_sentence() { return fmt::format(INSTALL_SENTENCE, INSTALL_PAGE); }

// The session hand-off needs the desktop app, which this system never has; should a
// platform layer ever find one, the call still ends in a clear failure.
std::int32_t hand_off(const std::filesystem::path& sessions) {
  (void)sessions;
  return fail(std::string(HAND_OFF_UNAVAILABLE));
}

// When the current folder cannot be read, relative paths go to the app as written: the app may
// still resolve them, whereas refusing would lose a call that might work.
std::filesystem::path current_folder() {
  // The error_code overload reports failure without throwing. Joining a relative name to the empty
  // path returned then leaves that name unchanged.
  std::error_code error;
  auto current = std::filesystem::current_path(error);
  return error ? std::filesystem::path() : current;
}

// Tells two failures apart: the opener did not start, or it started and failed. In the second case
// its error text is decoded and trimmed first, and blank text selects the message without a
// reason, which avoids one ending in a bare colon.
std::int32_t open_paths(const std::filesystem::path& app, const std::vector<std::filesystem::path>& paths) {
  const auto opened = platform::open_in_desktop_app(app, paths);
  if (!opened.started) return fail(fmt::format(NOT_OPENED_BECAUSE, opened.error_text));
  if (opened.succeeded) return 0;
  const auto said = std::string(encodings::trim_unicode_white_space(encodings::lossy_utf8(opened.error_text)));
  if (said.empty()) return fail(std::string(NOT_OPENED));
  return fail(fmt::format(NOT_OPENED_BECAUSE, said));
}

}  // namespace

std::optional<std::filesystem::path> installed_app() { return platform::installed_desktop_app(); }

std::int32_t merge(const merge_tool::MergeToolLaunch& launch) {
  (void)launch;
  // The shared folder is checked before the app, so when both are absent the message is about the
  // folder; compare_paths checks them the other way round.
  const auto& shared = app_group::locate();
  if (!shared) return fail(fmt::format(NO_SHARED_FOLDER_MERGE, install_sentence()));
  const auto app = installed_app();
  if (!app) return fail(std::string(NOT_INSTALLED));
  return hand_off(*shared / MERGE_SESSIONS);
}

std::int32_t compare_paths(const std::vector<std::string>& arguments) {
  // The flag may stand anywhere and be repeated, as each occurrence is filtered out below: a,
  // --wait, b leaves two paths and waits.
  const bool wait = std::ranges::find(arguments, "--wait") != arguments.end();
  std::vector<std::string> given;
  std::ranges::copy_if(arguments, std::back_inserter(given), [](const std::string& a) { return a != "--wait"; });
  if (wait && given.size() != 2) return fail(std::string(WAIT_TAKES_TWO));
  if (!wait && given.size() != 1 && given.size() != 2) return fail(std::string(TAKES_ONE_OR_TWO));
  const auto app = installed_app();
  if (!app) return fail(std::string(NOT_INSTALLED));
  const auto base = current_folder();
  std::vector<std::filesystem::path> paths;
  // Joining drops the base when the given path is absolute, so /x/a stays /x/a while b becomes
  // base/b.
  for (const auto& path : given) paths.push_back(base / path);
  if (!wait) return open_paths(*app, paths);
  const auto& shared = app_group::locate();
  if (!shared) return fail(fmt::format(NO_SHARED_FOLDER_COMPARISON, install_sentence()));
  return hand_off(*shared / DIFF_SESSIONS);
}

}  // namespace quorvel::command_line_helper
