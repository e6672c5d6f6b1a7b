/*
 * Reads one side of a patch through data::read_input and decides whether its value can be
 * addressed as JSON. A reader error or a refusal fact ends the call before any note is added.
 * Otherwise the facts and warnings gathered by the reader become notes, chosen by format and by
 * whether the document is the original. The parsed document and its spellings are moved out last,
 * once nothing else needs the reading.
 */
#include "engines/json_patch/source_documents.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engines/data/document_reading.hpp"

namespace quorvel::comparison::json_patch {

namespace {

constexpr std::string_view LENIENT_ORIGINAL =
    "The original has comments or trailing commas; the patch applies to its value, read as JSON";
// Has one placeholder, for the path, which add_repeated_keys fills at run time.
constexpr auto REPEATED_JSON_KEY =
    "The original JSON repeats the key at {}; the patch applies to its last value, as the comparison does";

constexpr std::string_view SEVERAL_YAML_DOCUMENTS =
    "The YAML holds several documents, which the patch addresses as a list: /0 is the first document";
constexpr std::string_view YAML_ANCHORS =
    "The original YAML's anchors and aliases are written out in the value the patch applies to";
constexpr std::string_view TOML_DATES = "TOML dates and times are text in the patch, as the comparison compares them";
constexpr std::string_view PLIST_KINDS =
    "Property list dates, data, and UIDs are text and numbers in the patch, as the comparison compares them";
constexpr auto REPEATED_INI_KEY =
    "The original INI repeats the key at {}; the patch applies to its last value, as the comparison does";
// "The {role} {format} has ...": what the document holds that no JSON value holds.
constexpr auto REFUSAL = "The {} {} {}";

// Callers can pass one list for both documents, so a note that fits both sides, such as the one on
// TOML dates, appears once. The whole text is compared: two repeated keys at different paths still
// give two notes.
void add_note(std::vector<std::string>& notes, std::string note) {
  if (std::ranges::find(notes, note) == notes.end()) notes.push_back(std::move(note));
}

// The format as a refusal names it; only these formats hold what JSON cannot.
std::string_view refusal_word(data::DataFormat format) {
  switch (format.kind()) {
    case data::DataFormat::Yaml: return "YAML";
    case data::DataFormat::Toml: return "TOML";
    case data::DataFormat::Plist: return "plist";
    default: return format.display_name();
  }
}

// Only warnings that carry a pairing key count as repeated keys; others are passed over. The
// pattern arrives as a plain pointer, so fmt::runtime is needed and a bad pattern shows up as an
// exception when the note is made, not as a compile error.
void add_repeated_keys(const data::Reading& reading, const char* note, std::vector<std::string>& notes) {
  for (const auto& [path, warning] : reading.parsed.warnings)
    if (warning.pairing_key()) add_note(notes, fmt::format(fmt::runtime(note), path));
}

}  // namespace

std::expected<SourceDocument, errors::AppError> read_document(data::DataFormat format, data::DataInput input,
                                                              std::string_view side_label, std::string_view role,
                                                              std::vector<std::string>& notes) {
  data::PatchFacts facts;
  // The reader fills facts as a side result; every decision below that is not about repeated keys
  // rests on them.
  auto read = data::read_input(format, input, side_label, &facts);
  if (!read) return std::unexpected(std::move(read.error()));
  // This comes before the notes, so a refused document leaves the list as it was. The refusal fact
  // supplies the end of the sentence, after the role and the format word.
  if (facts.json_refusal) {
    return std::unexpected(errors::AppError::with_text(
        errors::AppError::Kind::ExportFailed, fmt::format(REFUSAL, role, refusal_word(format), *facts.json_refusal)));
  }
  // Notes on how the original was read, and on what either holds that JSON has not.
  const bool original = role == "original";
  // Notes guarded by original describe how the patch's target was read, which does not matter for
  // the updated side. The unguarded ones describe how values look in the patch, and those can come
  // from either document. A format without a case adds no note.
  switch (format.kind()) {
    case data::DataFormat::Json:
      if (original && facts.lenient) add_note(notes, std::string(LENIENT_ORIGINAL));
      if (original) add_repeated_keys(*read, REPEATED_JSON_KEY, notes);
      break;
    case data::DataFormat::Yaml:
      if (facts.several_documents) add_note(notes, std::string(SEVERAL_YAML_DOCUMENTS));
      if (original && facts.anchors_or_aliases) add_note(notes, std::string(YAML_ANCHORS));
      break;
    case data::DataFormat::Toml:
      if (facts.kinds_as_text) add_note(notes, std::string(TOML_DATES));
      break;
    case data::DataFormat::Ini:
      if (original) add_repeated_keys(*read, REPEATED_INI_KEY, notes);
      break;
    case data::DataFormat::Plist:
      if (facts.kinds_as_text) add_note(notes, std::string(PLIST_KINDS));
      break;
  }
  return SourceDocument{std::move(read->parsed.document), std::move(read->parsed.spellings)};
}

}  // namespace quorvel::comparison::json_patch
