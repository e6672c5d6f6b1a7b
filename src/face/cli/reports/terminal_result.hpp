#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "dispatch/runner/execution.hpp"
#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/source_payload.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::cli::reports {

// One comparison's result as the terminal reports read it, everything borrowed: the label of its
// mode, the names of both sides, the summary, the typed records, the warnings and notes, and
// whether workbooks were compared.
struct TerminalResult {
  std::string_view label;
  std::string_view left;
  std::string_view right;
  domain::ComparisonSummary summary;
  // None reads as no records.
  const comparison::runner::Differences* differences = nullptr;
  std::span<const std::string> warnings;
  std::span<const std::string> notes;
  bool spreadsheet = false;

  // The records when they are of that kind; null otherwise.
  template <typename Result>
  const Result* records() const noexcept {
    return differences != nullptr ? std::get_if<Result>(differences) : nullptr;
  }
};

// One side as it was read: its decoded text (none when it was not read as text) and the
// language detected for it. Both borrowed.
struct TerminalSource {
  std::optional<std::string_view> text;
  std::optional<std::string_view> language;

  static TerminalSource of(const domain::SourcePayload& payload);
};

// One executed comparison: its result and both sources.
struct TerminalExecution {
  TerminalResult result;
  TerminalSource left_source;
  TerminalSource right_source;
};

// What the reports read of the request, borrowed.
struct TerminalOptions {
  // The --language value as typed, and the language the catalog knows it as.
  std::optional<std::string_view> language;
  std::optional<std::string_view> catalog_language;
  std::uint32_t context = 3;
  // Null: the default text options.
  const domain::TextCompareOptions* text = nullptr;
  // git's mode and rename lines, shown in the heading.
  std::span<const std::string> git_notes;
};

}  // namespace quorvel::cli::reports
