#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::batch {

// The enabled ignore rule of a built-in preset, carrying its id; the id is matched exactly. The
// command line's --ignore-preset and the manifests' ignorePresets both read presets this way.
std::expected<domain::TextIgnoreRule, std::string> preset_rule(std::string_view id);

}  // namespace quorvel::comparison::batch
