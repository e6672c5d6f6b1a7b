#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "formats/data/data_format.hpp"
#include "formats/data/data_input.hpp"
#include "formats/data/parsed.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::data {

// What a JSON patch needs of a reading besides the document: what to say of how it was read,
// and what no JSON value holds, which refuses it. A key given twice is a paired warning of the
// reading at its path (JSON and INI; a YAML key given twice fails a reading for a patch).
struct PatchFacts {
  // JSON with comments or trailing commas.
  bool lenient = false;
  // A YAML stream of several documents, and one whose anchors and aliases were written out.
  bool several_documents = false;
  bool anchors_or_aliases = false;
  // Kinds JSON has not read as text and numbers: TOML dates and times; property-list dates,
  // data and UIDs.
  bool kinds_as_text = false;
  // The first thing the document holds that no JSON value holds, as a fragment that begins with
  // "has"; the reading's document is then not to be used.
  std::optional<std::string> json_refusal;
};

// Reads one side of any data format, for a comparison or for a JSON patch: the document, its
// reading warnings at their value paths, its number spellings, the notes on how it is compared
// and the format's kind names; with `for_patch`, also what the patch needs, and YAML as the patch
// addresses it. `side_label` names the side in errors ("Left", "Right", or a label of the
// caller's). Every format but property lists needs text: bytes that are not UTF-8 are
// unsupported text. A reader's error passes unchanged; a format whose reader this build lacks is
// an unsupported mode.
std::expected<Reading, errors::AppError> read_input(DataFormat format, DataInput input, std::string_view side_label,
                                                    PatchFacts* for_patch = nullptr);

// The input as text: a text as it is; bytes when they are UTF-8, else unsupported text.
std::expected<std::string_view, errors::AppError> text_of(DataInput input);

// The unsupported mode, named by the format, for a format whose reader this build lacks.
errors::AppError reader_missing(DataFormat format);

}  // namespace quorvel::comparison::data
