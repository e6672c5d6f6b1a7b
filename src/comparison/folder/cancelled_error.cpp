/*
 * Builds the one error that stands for a canceled comparison.
 */
#include "comparison/folder/cancelled_error.hpp"

namespace quorvel::comparison::folder {

errors::AppError cancelled_error() { return errors::AppError::native("Comparison canceled"); }

}  // namespace quorvel::comparison::folder
