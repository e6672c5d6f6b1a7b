#include "face/cli/diff3.hpp"

namespace quorvel::cli {

using outcome::BytesOutcome;

// The line merge engine is not part of this build yet.
BytesOutcome diff3_outcome(const arguments::Diff3Options&) {
  return BytesOutcome{{}, "Quorvel: -m is not available in this build yet\n", 2};
}

}  // namespace quorvel::cli
