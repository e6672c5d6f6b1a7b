/*
 * Builds a borrowed view of one payload, which must outlive it; absent fields stay empty.
 */
#include "face/cli/reports/terminal_result.hpp"

namespace quorvel::cli::reports {

TerminalSource TerminalSource::of(const domain::SourcePayload& payload) {
  TerminalSource source;
  if (payload.text) source.text = *payload.text;
  if (payload.language) source.language = *payload.language;
  return source;
}

}  // namespace quorvel::cli::reports
