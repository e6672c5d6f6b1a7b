/*
 * Adapts the env engine and its redaction to the runner; run_env dereferences both sides' text
 * unchecked, so both must be present before the call.
 */
#include "dispatch/runner/env_execution.hpp"

#include "engines/env/comparison.hpp"
#include "formats/env/redaction.hpp"

namespace quorvel::comparison::runner {

std::expected<ComparisonExecution, errors::AppError> run_env(const RunRequest& request) {
  return structured_execution(env::compare(*request.left.text, *request.right.text));
}

PatchLines env_patch_lines(std::string_view text) { return PatchLines{env::redacted_lines(text), env::MASK}; }

}  // namespace quorvel::comparison::runner
