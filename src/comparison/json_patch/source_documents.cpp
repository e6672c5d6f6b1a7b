/*
 * Reads one side of a comparison, in any of five data formats, into the value and spellings a JSON
 * patch is made from. The entry function picks a reader by format; each reader passes its parser's
 * error on unchanged. YAML, TOML and property lists holding something JSON cannot express end in
 * an export failure instead of an approximated value. Along the way the readers append remarks for
 * the user to a list the caller owns. Remarks on leniency, repeated keys and YAML anchors are made
 * for the original side alone, since that is the document the patch applies to.
 */
#include "comparison/json_patch/source_documents.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "comparison/data/engine/document_reading.hpp"
#include "comparison/json/document.hpp"
#include "comparison/ini/tree.hpp"
#include "comparison/property_list/reading.hpp"
#include "comparison/toml/read_spans.hpp"
#include "comparison/toml/reader.hpp"
#include "comparison/yaml/conversion.hpp"
#include "encodings/utf8.hpp"
#include "comparison/yaml/reading.hpp"
#include "value/tree_bridge.hpp"

namespace quorvel::comparison::json_patch {

namespace {

constexpr std::string_view LENIENT_ORIGINAL =
    "The original has comments or trailing commas; the patch applies to its value, read as JSON";
// The patterns with braces are constexpr so that fmt can check them against their arguments at
// compile time.
constexpr auto REPEATED_JSON_KEY =
    "The original JSON repeats the key at {}; the patch applies to its last value, as the comparison does";

constexpr std::string_view SEVERAL_YAML_DOCUMENTS =
    "The YAML holds several documents, which the patch addresses as a list: /0 is the first document";
constexpr std::string_view YAML_ANCHORS =
    "The original YAML's anchors and aliases are written out in the value the patch applies to";
// The second placeholder takes the fragment from the compatibility check, which has to read as the
// rest of the sentence.
constexpr auto YAML_REFUSAL = "The {} YAML {}";
constexpr std::string_view TOML_DATES = "TOML dates and times are text in the patch, as the comparison compares them";
constexpr auto TOML_REFUSAL = "The {} TOML has the number {} at {}, which JSON cannot hold";
constexpr std::string_view PLIST_KINDS =
    "Property list dates, data, and UIDs are text and numbers in the patch, as the comparison compares them";
constexpr auto PLIST_REFUSAL = "The {} plist has the number {} at {}, which JSON cannot hold";
constexpr auto REPEATED_INI_KEY =
    "The original INI repeats the key at {}; the patch applies to its last value, as the comparison does";

// Compares whole sentences, so a remark that both sides cause appears once, while repeated keys at
// two different paths give two notes. The order of first appearance is kept.
void add_note(std::vector<std::string>& notes, std::string note) {
  if (std::ranges::find(notes, note) == notes.end()) notes.push_back(std::move(note));
}

std::expected<SourceDocument, errors::AppError> read_json(std::string_view text, std::string_view side_label,
                                                          bool original, std::vector<std::string>& notes) {
  auto read = json::parse_noting_leniency(text, side_label);
  if (!read) return std::unexpected(std::move(read.error()));
  if (original && read->lenient) add_note(notes, std::string(LENIENT_ORIGINAL));
  if (original) {
    for (const auto& duplicate : read->duplicates) add_note(notes, fmt::format(REPEATED_JSON_KEY, duplicate.path));
  }
  // JSON supplies no spellings here, so that part of the result stays empty.
  return SourceDocument{std::move(read->document), {}};
}

std::expected<SourceDocument, errors::AppError> read_yaml(std::string_view text, std::string_view side_label,
                                                          std::string_view role, std::vector<std::string>& notes) {
  auto documents = yaml::parse_documents(text, side_label);
  if (!documents) return std::unexpected(std::move(documents.error()));
  const bool several = documents->size() > 1;
  for (std::size_t i = 0; i < documents->size(); ++i) {
    // Paths must match the list form used for several documents: with two, they start at $[0] and
    // $[1]; a lone document starts at plain $.
    const std::string base = several ? fmt::format("$[{}]", i) : "$";
    // Every document is checked before any note is added or the conversion begins; the first one
    // JSON cannot hold ends the reading.
    if (auto fragment = yaml::json_incompatibility((*documents)[i], base)) {
      return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::ExportFailed,
                                                         fmt::format(YAML_REFUSAL, role, *fragment)));
    }
  }
  // The documents are moved away here, so their count and the compatibility check had to come
  // first.
  yaml::ComparedYaml compared = yaml::compared_value(std::move(*documents), text, side_label);
  if (several) add_note(notes, std::string(SEVERAL_YAML_DOCUMENTS));
  if (role == "original" && yaml::uses_anchors_or_aliases(text)) add_note(notes, std::string(YAML_ANCHORS));
  return SourceDocument{value::with_last_values(std::move(compared.value)), std::move(compared.spellings)};
}

std::expected<SourceDocument, errors::AppError> read_toml(std::string_view text, std::string_view side_label,
                                                          std::string_view role, std::vector<std::string>& notes) {
  // The UTF-8 byte-order mark is three bytes long. Only this local view is shortened, so positions
  // found from here on count from after the mark.
  if (text.size() > 2 && text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(3);
  auto document = toml::read_spans(text, side_label);
  if (!document) return std::unexpected(std::move(document.error()));
  toml::Reader reader(*document, side_label);
  value::TreeBuilder builder;
  // This walk fills the builder and also the reader's non-finite list, date flag and spellings, so
  // none of them can be consulted earlier.
  reader.table(document->root(), "$", "", builder);
  // JSON has no infinity or NaN. Only the first such number is named in the message, even if there
  // are more.
  if (!reader.non_finite.empty()) {
    const toml::NonFinite& first = reader.non_finite.front();
    return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::ExportFailed,
                                                       fmt::format(TOML_REFUSAL, role, first.spelling, first.path)));
  }
  if (reader.date_time_seen) add_note(notes, std::string(TOML_DATES));
  return SourceDocument{builder.finish(), std::move(reader.spellings)};
}

std::expected<SourceDocument, errors::AppError> read_ini(std::string_view text, std::string_view side_label,
                                                         bool original, std::vector<std::string>& notes) {
  auto read = ini::parse(text, side_label);
  if (!read) return std::unexpected(std::move(read.error()));
  if (original) {
    for (const auto& [path, warning] : read->warnings) {
      // Other kinds of warning are passed over; only one that carries a pairing key becomes a
      // repeated-key note.
      if (warning.pairing_key()) add_note(notes, fmt::format(REPEATED_INI_KEY, path));
    }
  }
  return SourceDocument{value::with_last_values(std::move(read->value)), std::move(read->spellings)};
}

std::expected<SourceDocument, errors::AppError> read_plist(std::string_view bytes, std::string_view side_label,
                                                           std::string_view role, std::vector<std::string>& notes) {
  auto read = property_list::read(bytes, side_label);
  if (!read) return std::unexpected(std::move(read.error()));
  // Checked before the note on dates, data and UIDs, so a refused property list leaves the notes
  // as they were.
  if (!read->non_finite.empty()) {
    const property_list::PathText& first = read->non_finite.front();
    return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::ExportFailed,
                                                       fmt::format(PLIST_REFUSAL, role, first.text, first.path)));
  }
  if (read->uid_seen || read->date_seen || read->data_seen) add_note(notes, std::string(PLIST_KINDS));
  return SourceDocument{value::with_last_values(std::move(read->value)), {}};
}

}  // namespace

std::expected<SourceDocument, errors::AppError> read_document(data::DataFormat format, data::DataInput input,
                                                              std::string_view side_label, std::string_view role,
                                                              std::vector<std::string>& notes) {
  // The role is matched by its exact spelling. Any other word counts as the other side, and is
  // also printed as it stands in the refusal sentences.
  const bool original = role == "original";
  // Property lists may be binary, so their raw bytes go to the reader before the input is turned
  // into text, a step that the other four formats share.
  if (format == data::DataFormat::Plist) return read_plist(input.content, side_label, role, notes);
  auto text = data::text_of(input);
  if (!text) return std::unexpected(std::move(text.error()));
  switch (format.kind()) {
    case data::DataFormat::Json: return read_json(*text, side_label, original, notes);
    case data::DataFormat::Yaml: return read_yaml(*text, side_label, role, notes);
    case data::DataFormat::Toml: return read_toml(*text, side_label, role, notes);
    case data::DataFormat::Ini: return read_ini(*text, side_label, original, notes);
    // Already handled above; the case keeps the switch complete and would fall through to the
    // missing-reader error.
    case data::DataFormat::Plist: break;
  }
  return std::unexpected(data::reader_missing(format));
}

}  // namespace quorvel::comparison::json_patch
