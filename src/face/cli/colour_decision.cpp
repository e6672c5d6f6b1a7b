/*
 * Decides whether a report is coloured from an explicit choice and a snapshot of the process.
 * ColourEnvironment::current takes the snapshot, and colour_decision reads nothing else, so tests
 * can pass an environment of their own.
 */
#include "face/cli/colour_decision.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::cli {

namespace {

// Copies the value, as later changes to the environment may overwrite getenv's storage. An empty
// variable stays distinct from an unset one.
std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

ColourEnvironment ColourEnvironment::current() {
  ColourEnvironment environment;
  environment.standard_output_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  environment.no_color = environment_value("NO_COLOR");
  environment.term = environment_value("TERM");
  environment.git_pager_in_use = environment_value("GIT_PAGER_IN_USE");
  return environment;
}

bool git_pager_in_use(std::string_view value) {
  if (!encodings::is_valid_utf8(value)) return false;
  const std::string word = encodings::ascii_lower(encodings::trim(value));
  if (word == "on" || word == "yes" || word == "true") return true;
  // A number beyond 64 bits is not read and counts as false.
  const auto number = encodings::read_whole_number<std::int64_t>(word);
  return number.has_value() && *number != 0;
}

bool colour_decision(arguments::ColorChoice choice, const ColourEnvironment& environment) {
  switch (choice) {
    case arguments::ColorChoice::Always: return true;
    case arguments::ColorChoice::Never: return false;
    case arguments::ColorChoice::Auto: break;
  }
  const bool pager = environment.git_pager_in_use && git_pager_in_use(*environment.git_pager_in_use);
  if (!environment.standard_output_is_terminal && !pager) return false;
  if (environment.no_color && !environment.no_color->empty()) return false;
  // An unset TERM differs from "dumb" and so allows colour; the match is exact, so "DUMB" does
  // too.
  return environment.term != "dumb";
}

}  // namespace quorvel::cli
