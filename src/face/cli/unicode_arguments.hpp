#pragma once

#include <expected>
#include <string>
#include <vector>

namespace quorvel::cli {

// The arguments as text; the message names the first one that is not valid UTF-8.
std::expected<std::vector<std::string>, std::string> unicode_arguments(const std::vector<std::string>& arguments);

}  // namespace quorvel::cli
