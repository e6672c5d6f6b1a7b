/*
 * Builds the cancellation error as a native error with fixed text.
 */
#include "base/errors/cancelled_error.hpp"

namespace quorvel::errors {

AppError cancelled_error() { return AppError::native("Comparison canceled"); }

}  // namespace quorvel::errors
