#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "face/cli/arguments/compare_options.hpp"

namespace quorvel::cli {

// What the colour decision reads of the process: whether standard output is a terminal and the
// raw values of the variables that steer colour (absent when unset).
struct ColourEnvironment {
  bool standard_output_is_terminal = false;
  std::optional<std::string> no_color;
  std::optional<std::string> term;
  std::optional<std::string> git_pager_in_use;

  // Read from this process's standard output and environment.
  static ColourEnvironment current();
};

// Whether a report writes escape sequences. "always" and "never" decide alone; "auto" colours
// a terminal, or a pager git started, unless NO_COLOR is set to something or TERM is "dumb".
bool colour_decision(arguments::ColorChoice choice, const ColourEnvironment& environment);

// GIT_PAGER_IN_USE read as git reads a boolean: "on", "yes", "true" in any ASCII case, or a
// whole number other than 0, white space around it allowed.
bool git_pager_in_use(std::string_view value);

}  // namespace quorvel::cli
