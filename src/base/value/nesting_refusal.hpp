#pragma once

#include <cstddef>
#include <string_view>

#include "base/errors/app_error.hpp"

namespace quorvel::value {

// The error of a reader for a document nested too deeply; the side is written in lower case.
errors::AppError nesting_refusal(std::string_view side, std::string_view format, std::size_t limit);

}  // namespace quorvel::value
