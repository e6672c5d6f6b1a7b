/*
 * Supplies a shared null value when a result has no difference tree, and fills a source's borrowed
 * views from a payload's optional fields.
 */
#include "cli/terminal_result.hpp"

namespace quorvel::cli {

const value::Value& TerminalResult::differences_value() const noexcept {
  static const value::Value absent;
  return differences != nullptr ? *differences : absent;
}

TerminalSource TerminalSource::of(const domain::SourcePayload& payload) {
  TerminalSource source;
  if (payload.text) source.text = *payload.text;
  if (payload.language) source.language = *payload.language;
  return source;
}

}  // namespace quorvel::cli
