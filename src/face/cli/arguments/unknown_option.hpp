#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::cli::arguments {

// The "Unknown option" message for an argument, with a hint on how to write it when its
// shape shows what was meant (an option and its value in one argument, a value after "=",
// a value given to a switch).
std::string unknown_option(std::string_view argument);

// "{argument} is used with {command}" when the argument is an option of another command.
std::optional<std::string> other_command_option(std::string_view argument);

// Whether the grammar accepts the option as a switch (an option without a value).
bool is_switch(std::string_view option);
// Whether the grammar accepts the option followed by the value.
bool takes(std::string_view option, std::string_view value);

}  // namespace quorvel::cli::arguments
