#pragma once

#include <string_view>

#include "base/errors/app_error.hpp"

namespace quorvel::comparison::yaml {

// The error for a refusal of the YAML reader: a plain sentence for the common situations (a stray
// colon, a key indented wrongly, a missing colon, an unclosed quote or bracket, a bad escape, a
// tab used for indentation) as InvalidYaml "{label} YAML: {sentence}", the reader's own words
// otherwise; the depth and alias limits stop the comparison with sentences of their own.
// `text` is the YAML text read, for the tab test.
errors::AppError plain_parse_error(std::string_view label, std::string_view text, std::string_view reader_error);

}  // namespace quorvel::comparison::yaml
