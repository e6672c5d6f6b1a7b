#include "dispatch/runner/http_execution.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <utility>

#include "formats/http/credentials.hpp"
#include "engines/http/comparison.hpp"

namespace quorvel::comparison::runner {

namespace {

constexpr std::string_view ignored_note = "Not compared, as they change with every response: {}";

void mask(std::optional<value::Value>& v) {
  if (v && !v->is_null()) *v = value::Value(http::MASK);
}

}  // namespace

std::expected<ComparisonExecution, errors::AppError> run_http(const RunRequest& request) {
  const auto options = http::HttpCompareOptions::with_default_ignored_headers();
  auto result = http::compare(*request.left.text, *request.right.text, options);
  if (!result) return std::unexpected(std::move(result.error()));
  for (domain::StructuredDifference& d : result->differences) {
    if (!http::is_credential_path(d.path)) continue;
    mask(d.left_value);
    mask(d.right_value);
  }
  ComparisonExecution execution;
  const std::vector<std::string_view> names(options.ignored_headers.begin(), options.ignored_headers.end());
  const auto differing = http::differing_headers(result->left_document.root(), result->right_document.root(), names);
  if (!differing.empty()) execution.notes.push_back(fmt::format(fmt::runtime(ignored_note), fmt::join(differing, ", ")));
  execution.warnings = std::move(result->warnings);
  execution.summary = result->summary;
  execution.differences = StructuredResult{std::move(result->differences), std::nullopt};
  return execution;
}

PatchLines http_patch_lines(std::string_view text) {
  // The masking keeps every line break, so its lines stand for the text's; the carriage return of
  // a CR LF stays with its line, as the patch prints it.
  const std::string masked = http::redact_credentials(text);
  PatchLines lines{{}, http::MASK};
  for (std::size_t pos = 0; pos < masked.size();) {
    const std::size_t feed = std::min(masked.find('\n', pos), masked.size());
    lines.lines.push_back(masked.substr(pos, feed - pos));
    pos = feed + 1;
  }
  // A text that is no JSON may lose line breaks inside a masked string: no line is shown then.
  if (std::ranges::count(masked, '\n') != std::ranges::count(text, '\n')) lines.lines.clear();
  return lines;
}

}  // namespace quorvel::comparison::runner
