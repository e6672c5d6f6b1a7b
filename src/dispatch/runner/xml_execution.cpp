/*
 * Compares two decoded XML texts and moves the engine's differences, warnings and notes into an
 * execution. It then checks each side's XML declaration and adds a note, left before right, when
 * the declared encoding is one the decoders do not recognise. Those notes follow the engine's own,
 * and they never make the run fail.
 */
#include "dispatch/runner/xml_execution.hpp"

#include <fmt/format.h>

#include "dispatch/runner/run.hpp"
#include "formats/xml/declaration.hpp"
#include "engines/xml/comparison.hpp"
#include "base/encodings/text_encoding.hpp"

namespace quorvel::comparison::runner {

namespace {

constexpr auto UNSUPPORTED_DECLARED_ENCODING =
    "The {} file declares the encoding {}, which is not supported; it was read as {}";

// The text reaches the reader already decoded; a declaration naming an encoding no decoder here
// knows would otherwise go unmentioned while its bytes may have become replacement characters.
void note_unsupported_declaration(const domain::SourcePayload& side, std::string_view name,
                                  std::vector<std::string>& notes) {
  // An encoding requested by the user overrides the declaration, so there is nothing to report
  // about it.
  if (!side.text || side.encoding_requested) return;
  const auto declared = xml::declared_encoding(*side.text);
  // Silent when the text declares no encoding or declares a recognised one.
  if (!declared || encodings::TextEncoding::from_name(*declared)) return;
  notes.push_back(fmt::format(UNSUPPORTED_DECLARED_ENCODING, name, *declared, side.encoding.value_or("UTF-8")));
}

}  // namespace

std::expected<ComparisonExecution, errors::AppError> run_xml(const RunRequest& request) {
  // One missing text is enough to refuse the run, before either document is read.
  if (!request.left.text || !request.right.text) {
    return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::UnsupportedEncoding));
  }
  auto result = xml::compare_documents(*request.left.text, *request.right.text);
  if (!result) return std::unexpected(std::move(result.error()));
  ComparisonExecution execution;
  execution.differences = StructuredResult{std::move(result->differences), std::nullopt};
  execution.warnings = std::move(result->warnings);
  execution.notes = std::move(result->notes);
  // Must follow the assignment of the engine's notes, which would overwrite anything appended
  // earlier.
  note_unsupported_declaration(request.left, "left", execution.notes);
  note_unsupported_declaration(request.right, "right", execution.notes);
  execution.summary = result->summary;
  return execution;
}

}  // namespace quorvel::comparison::runner
