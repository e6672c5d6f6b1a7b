/*
 * Builds the options object of a report request and the reduced copy from which a report is
 * rendered. Paths and texts are handled independently, each under its own flag. Which mask applies
 * follows from the request's secrets field, not from the name of its mode.
 */
#include "formats/domain/export_request.hpp"

#include "formats/domain/record_reading.hpp"

namespace quorvel::domain {

using value::Value;

Value export_options(const TextCompareOptions& text, const StructuredCompareOptions& structured,
                     bool respect_gitignore) {
  Value folder = RecordWriter()
                     .put("includeHidden", Value(true))
                     .put("followSymbolicLinks", Value(true))
                     .put("ignorePatterns", Value::array())
                     .put("respectGitignore", Value(respect_gitignore))
                     .done();
  return RecordWriter()
      .put("text", to_value(text))
      .put("structured", to_value(structured))
      .put("folder", std::move(folder))
      .done();
}

namespace {

void redact(std::optional<std::string>& content, const std::function<std::string(std::string_view)>& mask) {
  // Without a masking function nothing safe can be shown, so the text is left out rather than shown.
  if (content) content = mask ? std::optional(mask(*content)) : std::nullopt;
}

}  // namespace

ExportRequest prepared_for_rendering(const ExportRequest& request, const ContentRedaction& redaction) {
  ExportRequest copy = request;
  if (!copy.show_paths) {
    copy.left_path.reset();
    copy.right_path.reset();
  }
  if (copy.redact_environment_values) {
    // Null means that no kind of secret was named, and the texts stay as they are. A pointer to an
    // empty function is a different case: redact then removes the text.
    const std::function<std::string(std::string_view)>* mask = nullptr;
    if (copy.secrets == SecretTexts::EnvironmentFile) mask = &redaction.environment_file;
    else if (copy.secrets == SecretTexts::HttpMessage) mask = &redaction.http_message;
    if (mask != nullptr) {
      redact(copy.left_content, *mask);
      redact(copy.right_content, *mask);
    }
  }
  return copy;
}

}  // namespace quorvel::domain
