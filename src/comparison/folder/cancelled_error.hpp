#pragma once

#include "errors/app_error.hpp"

namespace quorvel::comparison::folder {

// The error of a comparison that was cancelled: "Comparison canceled".
errors::AppError cancelled_error();

}  // namespace quorvel::comparison::folder
