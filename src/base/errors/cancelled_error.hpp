#pragma once

#include "base/errors/app_error.hpp"

namespace quorvel::errors {

// The error of a comparison that was cancelled: "Comparison canceled".
AppError cancelled_error();

}  // namespace quorvel::errors
