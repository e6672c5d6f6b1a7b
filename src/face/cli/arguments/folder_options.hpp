#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "face/cli/arguments/option_step.hpp"
#include "face/cli/arguments/readers.hpp"
#include "dispatch/request/folder_settings.hpp"

namespace quorvel::cli::arguments {

// Takes the folder option at `index` (which must exist), with its value, into the settings.
// The comparison request, the snapshot, sync and three-way grammars all offer it every
// argument first.
OptionStep folder_option(const Arguments& arguments, std::size_t index, comparison::request::FolderSettings& settings);

// The same for a grammar's walk: true when the folder options took the argument (`index` then
// stands on the last argument taken), false when it is none of them, or their refusal.
std::expected<bool, std::string> take_folder_option(const Arguments& arguments, std::size_t& index,
                                                    comparison::request::FolderSettings& settings);

// The comparison request's checks of its folder settings after its loop: the first
// combination under which nothing could be listed, or nothing.
std::optional<std::string> folder_checks(const comparison::request::FolderSettings& settings);

}  // namespace quorvel::cli::arguments
